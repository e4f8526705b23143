// Counts how often a file is opened, through inotify: for tests that bound the work a
// program does on a file without timing it.
#pragma once

#include <string>

namespace q2::test {

class FileOpens {
public:
    // Watches `path`, which must exist.
    explicit FileOpens(const std::string& path);
    ~FileOpens();
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // The opens since the watch began; more than the kernel could queue count as kTooMany.
    int count();
    static constexpr int kTooMany = 1 << 30;

private:
    int fd_ = -1;
    int opens_ = 0;
    bool overflow_ = false;
};

}  // namespace q2::test

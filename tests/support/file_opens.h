// Counts how often a file is opened: for tests that bound the work a program does on a file
// without timing it.
#pragma once

#include <string>
#include <vector>

namespace q2::test {

class FileOpens {
public:
    // Counts the opens of `path`, which must exist, by every process, through inotify. Where
    // the user has no inotify instance left (other processes hold them all), the opens by
    // this process, and by the programs started with environment(), are counted instead as
    // they are made (support/opens_preload.cpp).
    explicit FileOpens(const std::string& path);
    ~FileOpens();
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // NAME=value settings for the environment of a program started from here, so that its
    // opens are counted too (none with inotify, which sees them anyway).
    std::vector<std::string> environment() const;
    // The opens since the count began; more than the kernel could queue count as kTooMany.
    int count();
    static constexpr int kTooMany = 1 << 30;

private:
    int fd_ = -1;        // the inotify instance
    int opens_ = 0;
    bool overflow_ = false;
    std::string path_;   // without inotify: the file, absolute and without links
    std::string counted_;  // without inotify: where the programs started from here count
};

}  // namespace q2::test

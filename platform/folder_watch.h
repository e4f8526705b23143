// Tells a wait that something in a folder was removed or renamed away, so that a wait for
// a file to go (the client taking its result file) wakes the moment it goes.
#pragma once

#include <string>

namespace q2 {

class FolderWatch {
public:
    // A folder that cannot be watched (missing, or a file system that does not report
    // changes) gives no descriptor; the waiter then looks again on its own schedule.
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Ready for reading when the folder has changed since the last drain(); -1 without a watch.
    int descriptor() const { return fd_; }
    // Forgets the changes seen so far.
    void drain();

private:
    int fd_ = -1;
};

}  // namespace q2

// Tells a wait that something in a folder was removed or renamed away, so that a wait for
// a file to go (the client taking its result file) wakes the moment it goes; and, asked to
// follow writers, whether whoever wrote a file of the folder is done with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/files.h"

namespace q2 {

class FolderWatch {
public:
    // What the watch reports: files going (removed or renamed away), or also the writers
    // of the folder's files (created, opened, written, closed, renamed in).
    enum class Follows { Removals, Writers };
    // A folder that cannot be watched (missing, or a file system that does not report
    // changes) gives no descriptor; the waiter then looks again on its own schedule.
    explicit FolderWatch(const std::string& folder, Follows follows = Follows::Removals);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Ready for reading when the folder has changed since the last drain(); -1 without a watch.
    int descriptor() const { return fd_; }
    // False once the folder is no longer watched (without a descriptor from the start, or the
    // folder removed, renamed or unmounted since): a new watch is needed.
    bool watching() const { return fd_ >= 0 && !lost_; }
    // Forgets the changes seen so far (and, following writers, takes them into account).
    void drain();

    // Whether the writer of the file `name` of the folder is done with the version `version`
    // (following writers only; the changes so far are drained first):
    // - Done: the watch saw the file renamed in whole, nobody has opened it since, and it is
    //   this very version. A file the watch saw opened can never be Done: the kernel merges two
    //   identical consecutive events into one, so an open seen may stand for two, and the
    //   close of one leaves the other unseen (the same after lost events).
    // - Writing: a process the watch saw open it still has it open and is writing it (or
    //   created it and has not closed it yet).
    // - Unknown: the watch cannot tell (the file was there before the watch, or is written
    //   from another host of a network file system, whose writes it never reports; events
    //   were lost; it was opened, and an open may hide another; no watch).
    enum class Writer { Done, Writing, Unknown };
    Writer writerOf(const std::string& name, const files::Identity& version);

private:
    // What the watch knows of one name of the folder, since the file under it arrived.
    struct Seen {
        int opens = 0;            // opens not closed yet, of any process (readers too)
        bool opened = false;      // opened since it arrived: the count may miss merged opens
        bool closedOrMoved = false;  // closed after a write, or renamed in, since it arrived
        bool modified = false;    // written since then
        std::optional<files::Identity> version;  // the file when it was closed or renamed in
    };
    void take(std::uint32_t mask, std::uint32_t cookie, const std::string& name);

    std::string folder_;
    int fd_ = -1;
    bool writers_ = false;
    bool lost_ = false;
    std::unordered_map<std::string, Seen> seen_;
    // A file renamed away from one of the folder's names, until its arrival under the new name
    // (what was seen of it; none when its writers were unknown).
    std::uint32_t movedCookie_ = 0;
    std::optional<Seen> moved_;
};

}  // namespace q2

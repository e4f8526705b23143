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

class EventPump;

class FolderWatch {
public:
    // What the watch reports: files going (removed or renamed away), or also the writers
    // of the folder's files (created, opened, written, closed, renamed in).
    enum class Follows { Removals, Writers };
    // A folder that cannot be watched (missing, a file system that does not report changes,
    // or no inotify instance left to the user: every process of the user shares a small
    // number of them) gives no descriptor; wakeDescriptor() then wakes the waiter to look again.
    // Given a pump, the watch takes its events on the pump's turns, the moment they come: the
    // kernel merges two identical events only while both wait unread at the tail of the
    // queue, and a queue left unread overflows and forgets what it knew.
    explicit FolderWatch(const std::string& folder, Follows follows = Follows::Removals, EventPump* pump = nullptr);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Ready for reading when the folder has changed since the last drain(); -1 without a watch.
    int descriptor() const { return fd_; }
    // What a waiter for a change of the folder waits on: the watch's descriptor, or without a
    // watch a timer ready every tenth of a second, so that the waiter looks again then through
    // the same blocking wait (on the tests' clock with the same grace for a slow peer); -1
    // only when not even the timer could be made.
    int wakeDescriptor();
    // False once the folder is no longer watched (without a descriptor from the start, or the
    // folder removed, renamed or unmounted since): a new watch is needed.
    bool watching() const { return fd_ >= 0 && !lost_; }
    // Forgets the changes seen so far (and, following writers, takes them into account), and
    // the timer's turns. True when there were changes.
    bool drain();

    // Whether the writer of the file `name` of the folder is done with the version `version`
    // (following writers only; the changes so far are drained first). Opens and closes of
    // every kind are counted, the server's own among them:
    // - Done: the file was closed after its last write, or renamed in whole, nobody has it
    //   open, and it is this very version.
    // - Writing: a process the watch saw open it has written it since its last close (or
    //   created it and has not closed it yet).
    // - Unknown: the watch cannot tell (the file was there before the watch, or is written
    //   from another host of a network file system, whose writes it never reports; events
    //   were lost; a handle is still open on a file that nobody wrote since; the count of its
    //   handles went below zero, which proves that the kernel merged two identical events
    //   into one, so that a handle may stay unseen; no watch).
    enum class Writer { Done, Writing, Unknown };
    Writer writerOf(const std::string& name, const files::Identity& version);
    // Whether nothing came for the file `name` since writerOf() was last asked about it, but
    // at most one open (the reader's own): true where the watch cannot tell (it does not
    // follow writers, or no longer watches); false when writerOf() was last asked about
    // another name, or events were lost.
    bool untouchedSinceAsked(const std::string& name);

private:
    // What the watch knows of one name of the folder, since the file under it arrived.
    struct Seen {
        int opens = 0;            // open handles, of any process (readers too)
        bool merged = false;      // more closes than opens came: two events became one
        bool closedOrMoved = false;  // closed after a write, or renamed in, since it arrived
        bool modified = false;    // written since then
        std::optional<files::Identity> version;  // the file when it was closed or renamed in
    };
    void take(std::uint32_t mask, std::uint32_t cookie, const std::string& name);

    std::string folder_;
    int fd_ = -1;
    int timer_ = -1;  // wakeDescriptor() without a watch
    EventPump* pump_ = nullptr;
    int pollerId_ = 0;
    bool writers_ = false;
    bool lost_ = false;
    std::unordered_map<std::string, Seen> seen_;
    // A file renamed away from one of the folder's names, until its arrival under the new name
    // (what was seen of it; none when its writers were unknown).
    std::uint32_t movedCookie_ = 0;
    std::optional<Seen> moved_;
    // The name writerOf() was last asked about, and what came for it since.
    std::string asked_;
    int askedOpens_ = 0;
    bool askedTouched_ = false;
};

// For tests: the errno that making a watch answers instead of its own (0: none); EMFILE is
// a user whose inotify instances other processes have all taken.
int& folderWatchErrorForTests();

}  // namespace q2

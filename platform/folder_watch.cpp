#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/event_pump.h"

namespace q2 {

namespace {

constexpr std::uint32_t kRemovals = IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;
// Opens and closes of readers too: a close without a write is what balances an open.
constexpr std::uint32_t kWriters =
    kRemovals | IN_CREATE | IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MOVED_TO;
// A folder whose files come and go by the thousand (a till that never removes its temporary
// files) costs no more than this; past it the watch starts again from what it sees next.
constexpr std::size_t kMaxNames = 4096;
// Without a watch a waiter looks at the folder again this often.
constexpr long kRelookMs = 100;

}  // namespace

int& folderWatchErrorForTests() {
    static int error = 0;
    return error;
}

FolderWatch::FolderWatch(const std::string& folder, Follows follows, EventPump* pump)
    : folder_(folder.empty() ? "." : folder), writers_(follows == Follows::Writers) {
    if (const int error = folderWatchErrorForTests()) {
        errno = error;
        return;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    if (::inotify_add_watch(fd_, folder_.c_str(), writers_ ? kWriters : kRemovals) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (pump) {
        pump_ = pump;
        pollerId_ = pump->addInput([this] { return drain(); }, [this] { return fd_; });
    }
}

FolderWatch::~FolderWatch() {
    if (pump_) pump_->remove(pollerId_);
    if (fd_ >= 0) ::close(fd_);
    if (timer_ >= 0) ::close(timer_);
}

int FolderWatch::wakeDescriptor() {
    if (fd_ >= 0) return fd_;
    if (timer_ < 0) {
        timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        const timespec every{0, kRelookMs * 1'000'000};
        const itimerspec spec{every, every};
        if (timer_ >= 0 && ::timerfd_settime(timer_, 0, &spec, nullptr) != 0) {
            ::close(timer_);
            timer_ = -1;
        }
    }
    return timer_;
}

bool FolderWatch::drain() {
    if (timer_ >= 0) {
        std::uint64_t turns = 0;
        while (::read(timer_, &turns, sizeof turns) > 0) {
        }
    }
    if (fd_ < 0) return false;
    bool any = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        any = true;
        if (!writers_) continue;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            const char* name = buf + at + sizeof ev;
            take(ev.mask, ev.cookie, ev.len > 0 ? std::string(name, ::strnlen(name, ev.len)) : std::string());
            at += static_cast<ssize_t>(sizeof ev + ev.len);
        }
    }
    return any;
}

void FolderWatch::take(std::uint32_t mask, std::uint32_t cookie, const std::string& name) {
    // Events were lost: nothing seen so far can be trusted.
    if (mask & IN_Q_OVERFLOW) {
        seen_.clear();
        moved_.reset();
        movedCookie_ = 0;
        askedTouched_ = true;
        return;
    }
    if (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        lost_ = true;
        seen_.clear();
        moved_.reset();
        movedCookie_ = 0;
        askedTouched_ = true;
        return;
    }
    // The folder itself (a listing of it) and its subfolders are no receipt.
    if (name.empty() || (mask & IN_ISDIR)) return;
    const std::string path = files::join(folder_, name);
    if (name == asked_) {
        if ((mask & IN_OPEN) && askedOpens_ == 0) ++askedOpens_;
        else askedTouched_ = true;
    }

    if (mask & IN_CREATE) {
        if (seen_.size() >= kMaxNames) seen_.clear();
        seen_[name] = Seen{};
        return;
    }
    if (mask & IN_MOVED_FROM) {
        const auto it = seen_.find(name);
        movedCookie_ = cookie;
        moved_.reset();
        if (it != seen_.end()) {
            moved_ = it->second;
            seen_.erase(it);
        }
        return;
    }
    if (mask & IN_MOVED_TO) {
        // Renamed within the folder: what was seen under its former name goes with it (its
        // handles still open too), and a file whose writers were unknown there stays so
        // (renamed in from elsewhere, it is new: nobody has it open that the watch could see).
        const bool withinFolder = movedCookie_ != 0 && movedCookie_ == cookie;
        movedCookie_ = 0;
        if (withinFolder && !moved_) {
            seen_.erase(name);
            return;
        }
        Seen s = withinFolder ? *moved_ : Seen{};
        moved_.reset();
        s.closedOrMoved = true;
        s.modified = false;
        s.version = files::identityOf(path);
        if (seen_.size() >= kMaxNames) seen_.clear();
        seen_[name] = s;
        return;
    }
    if (mask & IN_DELETE) {
        seen_.erase(name);
        return;
    }
    const auto it = seen_.find(name);
    if (it == seen_.end()) return;  // there before the watch: its writers are unknown
    Seen& s = it->second;
    if (mask & IN_OPEN) ++s.opens;
    if (mask & IN_MODIFY) {
        s.modified = true;
        s.version.reset();
    }
    // A close the watch saw no open for: two opens came as one event, or a handle opened
    // before the file was renamed in from another folder closed. Either way a handle may
    // be open that the count cannot show.
    if ((mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) && --s.opens < 0) {
        s.merged = true;
        s.opens = 0;
    }
    if (mask & IN_CLOSE_WRITE) {
        s.closedOrMoved = true;
        s.modified = false;
        s.version = files::identityOf(path);
    }
}

FolderWatch::Writer FolderWatch::writerOf(const std::string& name, const files::Identity& version) {
    drain();
    asked_ = name;
    askedOpens_ = 0;
    askedTouched_ = false;
    if (!writers_ || files::faultsForTests().noWriterEvents) return Writer::Unknown;
    if (!watching()) return Writer::Unknown;
    const auto it = seen_.find(name);
    if (it == seen_.end()) return Writer::Unknown;
    const Seen& s = it->second;
    if (s.merged) return Writer::Unknown;
    if (s.opens > 0 && (s.modified || !s.closedOrMoved)) return Writer::Writing;
    if (s.opens == 0 && s.closedOrMoved && !s.modified && s.version == version) return Writer::Done;
    return Writer::Unknown;
}

bool FolderWatch::untouchedSinceAsked(const std::string& name) {
    drain();
    if (!writers_ || files::faultsForTests().noWriterEvents) return true;
    // A watch lost before the question cannot tell; one lost since has marked the name touched.
    return name == asked_ && !askedTouched_ && askedOpens_ <= 1;
}

}  // namespace q2

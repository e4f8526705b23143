#include "support/file_opens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

namespace q2::test {

FileOpens::FileOpens(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The closes are watched too: the kernel merges an event with the one queued just before
    // it when both are the same, so opens one after the other would count as one.
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0)
        throw std::runtime_error("inotify cannot watch " + path);
}

FileOpens::~FileOpens() {
    if (fd_ >= 0) ::close(fd_);
}

int FileOpens::count() {
    alignas(inotify_event) char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->mask & IN_Q_OVERFLOW) overflow_ = true;
            if (e->mask & IN_OPEN) ++opens_;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return overflow_ ? kTooMany : opens_;
}

}  // namespace q2::test

#include "support/file_opens.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/folder_watch.h"

extern "C" void q2_test_count_opens(const char* path);
extern "C" long q2_test_opens_counted();

namespace q2::test {

namespace {

// An inotify instance, or -1 with errno set; a test that takes the instances away from the
// folder watches (support/no_inotify_instance.h) takes them from here too.
int inotifyInstance() {
    if (const int error = folderWatchErrorForTests()) {
        errno = error;
        return -1;
    }
    return inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

}  // namespace

FileOpens::FileOpens(const std::string& path) : fd_(inotifyInstance()) {
    if (fd_ < 0 && (errno == EMFILE || errno == ENFILE)) {
        path_ = std::filesystem::canonical(path).string();
        char counted[] = "/tmp/q2-opens-XXXXXX";
        const int fd = ::mkstemp(counted);
        if (fd < 0) throw std::runtime_error("cannot count the opens of " + path);
        ::close(fd);
        counted_ = counted;
        q2_test_count_opens(path_.c_str());
        return;
    }
    // The closes are watched too: the kernel merges an event with the one queued just before
    // it when both are the same, so opens one after the other would count as one.
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0)
        throw std::runtime_error("inotify cannot watch " + path);
}

FileOpens::~FileOpens() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) q2_test_count_opens(nullptr);
    if (!counted_.empty()) ::unlink(counted_.c_str());
}

std::vector<std::string> FileOpens::environment() const {
    if (fd_ >= 0) return {};
    std::string sanitizer = "ASAN_OPTIONS=";
    if (const char* options = std::getenv("ASAN_OPTIONS")) sanitizer += std::string(options) + ":";
    // A preloaded library comes before the sanitizer's runtime, which then need not be first.
    sanitizer += "verify_asan_link_order=0";
    return {std::string("LD_PRELOAD=") + QUILMERA2_OPENS_PRELOAD, "Q2_TEST_COUNT_OPENS_OF=" + path_,
            "Q2_TEST_OPENS_COUNTED_IN=" + counted_, sanitizer};
}

int FileOpens::count() {
    if (fd_ < 0) {
        struct stat st{};
        const long started = ::stat(counted_.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
        return static_cast<int>(q2_test_opens_counted() + started);
    }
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

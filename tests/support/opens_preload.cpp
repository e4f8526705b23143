// Counts the opens of one file by the process this library is loaded into, for
// support/file_opens.h where no inotify instance is left to count them: the test programs
// link it, and a program a test starts has it preloaded. It stands in front of the C
// library's opens (and its fopen, which the C++ streams call), passes every call on
// unchanged and counts an open that gave a descriptor for the file's path.
// The file comes from q2_test_count_opens() or, in a program started by a test, from the
// environment: Q2_TEST_COUNT_OPENS_OF names it, Q2_TEST_OPENS_COUNTED_IN a file that grows by
// one byte an open.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char gTarget[4096];
std::atomic<bool> gCounting{false};
std::atomic<long> gCount{0};
int gInto = -1;

void* next(std::atomic<void*>& slot, const char* name) {
    void* f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = ::dlsym(RTLD_NEXT, name);
        slot.store(f, std::memory_order_release);
    }
    return f;
}

void note(int fd) {
    if (fd < 0 || !gCounting.load(std::memory_order_acquire)) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[sizeof gTarget];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\0';
    if (std::strcmp(path, gTarget) != 0) return;
    gCount.fetch_add(1);
    if (gInto >= 0 && ::write(gInto, "o", 1) != 1) {
        // A count that cannot grow stays as it is: the test then sees fewer opens, never more.
    }
}

bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

mode_t modeOf(int flags, va_list ap) { return takesMode(flags) ? va_arg(ap, mode_t) : 0; }

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using FopenFn = FILE* (*)(const char*, const char*);
std::atomic<void*> gOpen, gOpen64, gOpenAt, gOpenAt64, gFopen, gFopen64, gOpen2, gOpen642;

int openThrough(std::atomic<void*>& slot, const char* name, const char* path, int flags, mode_t mode) {
    const int fd = reinterpret_cast<OpenFn>(next(slot, name))(path, flags, mode);
    note(fd);
    return fd;
}

int openAtThrough(std::atomic<void*>& slot, const char* name, int dir, const char* path, int flags, mode_t mode) {
    const int fd = reinterpret_cast<OpenAtFn>(next(slot, name))(dir, path, flags, mode);
    note(fd);
    return fd;
}

FILE* fopenThrough(std::atomic<void*>& slot, const char* name, const char* path, const char* how) {
    FILE* f = reinterpret_cast<FopenFn>(next(slot, name))(path, how);
    if (f) note(::fileno(f));
    return f;
}

// A program started by a test: what to count comes from its environment.
__attribute__((constructor)) void fromEnvironment() {
    const char* of = std::getenv("Q2_TEST_COUNT_OPENS_OF");
    const char* into = std::getenv("Q2_TEST_OPENS_COUNTED_IN");
    if (!of || !into || std::strlen(of) >= sizeof gTarget) return;
    std::strcpy(gTarget, of);
    gInto = reinterpret_cast<OpenFn>(next(gOpen, "open"))(into, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    gCounting.store(gInto >= 0, std::memory_order_release);
}

}  // namespace

extern "C" {

// Counts from now on the opens of `path` (absolute, without links), from zero; null: none.
__attribute__((visibility("default"))) void q2_test_count_opens(const char* path) {
    gCounting.store(false, std::memory_order_release);
    gCount.store(0);
    if (!path || std::strlen(path) >= sizeof gTarget) return;
    std::strcpy(gTarget, path);
    gCounting.store(true, std::memory_order_release);
}

__attribute__((visibility("default"))) long q2_test_opens_counted() { return gCount.load(); }

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openThrough(gOpen, "open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openThrough(gOpen64, "open64", path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openAtThrough(gOpenAt, "openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeOf(flags, ap);
    va_end(ap);
    return openAtThrough(gOpenAt64, "openat64", dir, path, flags, mode);
}

// What a fortified open() without a mode calls.
int __open_2(const char* path, int flags) {
    const int fd = reinterpret_cast<int (*)(const char*, int)>(next(gOpen2, "__open_2"))(path, flags);
    note(fd);
    return fd;
}

int __open64_2(const char* path, int flags) {
    const int fd = reinterpret_cast<int (*)(const char*, int)>(next(gOpen642, "__open64_2"))(path, flags);
    note(fd);
    return fd;
}

FILE* fopen(const char* path, const char* how) { return fopenThrough(gFopen, "fopen", path, how); }

FILE* fopen64(const char* path, const char* how) { return fopenThrough(gFopen64, "fopen64", path, how); }

}  // extern "C"

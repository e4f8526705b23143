// Makes the folders of the program it is preloaded into behave as a file system that can
// neither rename without replacing nor make hard links (a SMB/CIFS share, FAT): renameat2 with
// RENAME_NOREPLACE answers EINVAL, as a kernel or file system without the flag does, and
// link and linkat answer EPERM, as such a file system does. Every other call, and renameat2
// without that flag, passes on unchanged. Never linked into a test program: only a program a
// test starts gets it, through LD_PRELOAD.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>

namespace {

using RenameAt2Fn = int (*)(int, const char*, int, const char*, unsigned int);
std::atomic<void*> gRenameAt2{nullptr};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int renameat2(int fromDir, const char* from, int toDir, const char* to,
                                                     unsigned int flags) noexcept {
    if (flags & RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    void* f = gRenameAt2.load(std::memory_order_acquire);
    if (!f) {
        f = ::dlsym(RTLD_NEXT, "renameat2");
        gRenameAt2.store(f, std::memory_order_release);
    }
    if (!f) {
        errno = ENOSYS;
        return -1;
    }
    return reinterpret_cast<RenameAt2Fn>(f)(fromDir, from, toDir, to, flags);
}

__attribute__((visibility("default"))) int link(const char*, const char*) noexcept {
    errno = EPERM;
    return -1;
}

__attribute__((visibility("default"))) int linkat(int, const char*, int, const char*, int) noexcept {
    errno = EPERM;
    return -1;
}

}  // extern "C"

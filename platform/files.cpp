#include "platform/files.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <exception>
#include <strings.h>

#include "platform/types.h"

namespace q2::files {

namespace {

// Keeps errno across the clean-up calls that follow a failure.
struct SavedErrno {
    int value = errno;
    ~SavedErrno() { errno = value; }
};

std::atomic<std::uint64_t> syncs{0};

bool writeFully(int fd, const std::string& content) {
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readFully(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

long long nanoseconds(const struct timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

struct timespec timeOf(const struct statx_timestamp& t) {
    return {static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
}

// What stat(2) tells of a file, its birth time where the kernel reports it (0 otherwise), and
// the file system it is on.
struct Look {
    struct stat st {};
    long long bornNs = 0;
    std::uint64_t fileSystem = 0;
};

// The file system's own id (statfs(2)'s f_fsid: ext4, XFS, Btrfs and tmpfs make it from the
// file system itself, so that a remount under another device number keeps it); its device
// number where it tells none.
std::uint64_t fileSystemOf(const struct statfs& sf, dev_t device) {
    std::uint64_t id = 0;
    static_assert(sizeof sf.f_fsid == sizeof id);
    std::memcpy(&id, &sf.f_fsid, sizeof id);
    return id != 0 ? id : static_cast<std::uint64_t>(device);
}

// statx(2) of `path` at `dirFd` (`flags` as it takes them: AT_EMPTY_PATH and "" for the open
// file `dirFd`), as stat(2) answers with the birth time beside; a kernel without statx, or a
// sandbox that refuses it, gives stat(2)'s answer alone. False with errno on failure.
bool lookAt(int dirFd, const char* path, int flags, Look& out) {
    out = Look{};
    struct statx sx {};
    if (::statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return (errno == ENOSYS || errno == EPERM) && ::fstatat(dirFd, path, &out.st, flags) == 0;
    struct stat& st = out.st;
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_mode = sx.stx_mode;
    st.st_nlink = sx.stx_nlink;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = timeOf(sx.stx_atime);
    st.st_mtim = timeOf(sx.stx_mtime);
    st.st_ctim = timeOf(sx.stx_ctime);
    if ((sx.stx_mask & STATX_BTIME) && !faultsForTests().noBirthTimes) out.bornNs = nanoseconds(timeOf(sx.stx_btime));
    return true;
}

// lookAt, and the file system: of the open file, or of the folder a name is in (a symbolic
// link under the name is not followed there either).
bool lookWithFileSystem(int dirFd, const std::string& path, int flags, Look& out) {
    if (!lookAt(dirFd, path.c_str(), flags, out)) return false;
    struct statfs sf {};
    const std::string folder = folderOf(path);
    const bool told = path.empty() ? ::fstatfs(dirFd, &sf) == 0 : ::statfs(folder.empty() ? "." : folder.c_str(), &sf) == 0;
    out.fileSystem = told ? fileSystemOf(sf, out.st.st_dev) : static_cast<std::uint64_t>(out.st.st_dev);
    return true;
}

// The file `path` names, not following a symbolic link; the open file `fd`.
bool lookAtName(const std::string& path, Look& out) {
    return lookWithFileSystem(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, out);
}
bool lookAtOpen(int fd, Look& out) { return lookWithFileSystem(fd, "", AT_EMPTY_PATH, out); }

Identity identityFrom(const Look& look) {
    Identity id;
    id.fileSystem = look.fileSystem;
    id.inode = look.st.st_ino;
    id.size = look.st.st_size;
    id.modifiedNs = nanoseconds(look.st.st_mtim);
    id.bornNs = look.bornNs;
    return id;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh file beside `path` that nobody else can have opened; -1 with errno on failure.
int createTemporary(const std::string& path, std::string& tmpPath) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = join(folderOf(path), "." + baseName(path) + "." + std::to_string(::getpid()) + ".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmpPath = stem + std::to_string(counter++) + ".tmp";
        // 0666 lets the umask decide, as for any new file of the program.
        const int fd = ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// What a file set aside by removeIfSame is named after: the receipt's name and this mark.
constexpr const char* kSetAsideMark = ".q2-rimozione";

int renameExclusive(const std::string& from, const std::string& to) {
    if (faultsForTests().noExclusiveRename) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

int hardLink(const std::string& from, const std::string& to) {
    if (faultsForTests().noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::link(from.c_str(), to.c_str());
}

// The answer of a kernel or file system that lacks a call (or one of its flags).
bool withoutCall(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

int unlinkFile(const std::string& path) {
    if (faultsForTests().unlinkError) {
        if (const int err = faultsForTests().unlinkError(path)) {
            errno = err;
            return -1;
        }
    }
    return ::unlink(path.c_str());
}

int injectedWriteError(const std::string& path) {
    return faultsForTests().writeError ? faultsForTests().writeError(path) : 0;
}

// A name beside `path` for one move aside: the time (fixed width, so that the names sort
// oldest first), the process and a counter.
std::string setAsideName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char tail[80];
    std::snprintf(tail, sizeof tail, ".%020lld.%ld.%u",
                  static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec, static_cast<long>(::getpid()),
                  counter++);
    return path + kSetAsideMark + tail;
}

// Renames `path` to `preferred` (when given) or a name of its own, never over a file; false
// with errno on failure.
bool moveAside(const std::string& path, std::string& apart, const std::string& preferred) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        apart = attempt == 0 && !preferred.empty() ? preferred : setAsideName(path);
        if (renameExclusive(path, apart) == 0) return true;
        if (errno == EEXIST) continue;
        if (!withoutCall(errno)) return false;
        // Without the exclusive rename the name is still ours alone: nobody else makes it.
        struct stat st {};
        if (::lstat(apart.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return false;
        return ::rename(path.c_str(), apart.c_str()) == 0;
    }
    errno = EEXIST;
    return false;
}

// Syncs the folder of `path`: a removal or a rename there survives a crash of the machine.
bool syncFolderOf(const std::string& path);

}  // namespace

std::optional<Identity> identityOf(const std::string& path) {
    Look look;
    if (!lookAtName(path, look)) return std::nullopt;
    return identityFrom(look);
}

long long timeStepOf(const std::string& path) {
    constexpr long long kSecond = 1'000'000'000LL;
    struct statfs sf {};
    const std::string folder = folderOf(path);
    if (::statfs(folder.empty() ? "." : folder.c_str(), &sf) != 0) return 1;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0x4d44UL: return 2 * kSecond;       // FAT: vfat, msdos
        case 0x2011BAB0UL: return 10'000'000LL;  // exFAT
        case 0x4244UL:                           // HFS
        case 0x482bUL: return kSecond;           // HFS+
        case 0xEF53UL: {                         // ext2, ext3, ext4
            struct statx sx {};
            if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0) return 1;
            return (sx.stx_mask & STATX_BTIME) ? 1 : kSecond;
        }
        default: return 1;
    }
}

long long folderBornNsOf(const std::string& path) {
    const std::string folder = folderOf(path);
    const auto id = identityOf((folder.empty() ? std::string(".") : folder) + "/.");
    return id ? id->bornNs : 0;
}

std::optional<std::uint64_t> fileSystemOnDevice(const std::string& folder, std::uint64_t device) {
    // The folder's own file system: it may be a mount point.
    const char* at = folder.empty() ? "." : folder.c_str();
    struct stat st {};
    struct statfs sf {};
    if (::stat(at, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != device || ::statfs(at, &sf) != 0)
        return std::nullopt;
    return fileSystemOf(sf, st.st_dev);
}

std::optional<Stamp> stampOf(const std::string& path) {
    Look look;
    if (!lookAtName(path, look)) return std::nullopt;
    Stamp s;
    s.id = identityFrom(look);
    s.mode = look.st.st_mode;
    s.changedNs = nanoseconds(look.st.st_ctim);
    return s;
}

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

void remove(const std::string& path) {
    if (unlinkFile(path) != 0) throwErrno(errno, path);
}

namespace {

// Gives the file under `path` its hidden second name (`linked`) while the name stays its own,
// and chooses the name aside it is to be renamed to (`planned`): where a hidden name of a
// removal cut short already is that very file, that one; otherwise `preferred` or a name of
// its own, while nothing stands under it. False with errno on failure (any: EPERM or a missing
// call where there are no hard links, ENOSPC, EIO...), no name of its own made.
bool linkAside(const std::string& path, std::string& linked, std::string& planned, const std::string& preferred) {
    Look there;
    if (!lookAtName(path, there)) return false;
    for (const std::string& l : removalLinksFor(path)) {
        Look look;
        if (lookAtName(l, look) && sameFile(identityFrom(look), identityFrom(there))) {
            linked = l;
            planned = asideOfRemovalLink(l);
            return true;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        planned = attempt == 0 && !preferred.empty() ? preferred : setAsideName(path);
        struct stat st {};
        if (::lstat(planned.c_str(), &st) == 0) continue;
        linked = removalLinkFor(planned);
        if (hardLink(path, linked) == 0) return true;
        if (errno == EEXIST) continue;
        // A link that failed on the way (a failing disk) may still have made the name: it goes.
        const int err = errno;
        Look made;
        if (lookAtName(linked, made) && sameFile(identityFrom(made), identityFrom(there))) ::unlink(linked.c_str());
        errno = err;
        return false;
    }
    errno = EEXIST;
    return false;
}

}  // namespace

namespace {

// The files in `path`'s folder, in one read of it: each name `wanted` takes into a list
// (`into`: the list it gives, null for none), with the folder; each list in the order of its
// names (empty where the folder cannot be read).
void namesBeside(const std::string& path, const std::function<std::vector<std::string>*(const char*)>& into) {
    const std::string folder = folderOf(path);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    std::vector<std::vector<std::string>*> filled;
    while (dirent* e = ::readdir(dir)) {
        if (std::vector<std::string>* list = into(e->d_name)) {
            list->push_back(join(folder, e->d_name));
            if (std::find(filled.begin(), filled.end(), list) == filled.end()) filled.push_back(list);
        }
    }
    ::closedir(dir);
    for (std::vector<std::string>* list : filled) std::sort(list->begin(), list->end());
}

bool isRemovalLinkFor(const std::string& path, const char* name) {
    return name[0] == '.' && setAsideFormOf(path, name + 1) != SetAsideForm::None;
}

}  // namespace

std::string removalLinkFor(const std::string& aside) {
    return join(folderOf(aside), "." + baseName(aside));
}

std::string asideOfRemovalLink(const std::string& link) {
    const std::string base = baseName(link);
    return join(folderOf(link), base.empty() || base[0] != '.' ? base : base.substr(1));
}

std::vector<std::string> removalLinksFor(const std::string& path) {
    std::vector<std::string> links;
    namesBeside(path, [&](const char* name) { return isRemovalLinkFor(path, name) ? &links : nullptr; });
    return links;
}

RemoveOutcome removeIfSame(const std::string& path, const Identity& expected, std::string* aside,
                           Identity* restoredAs, const std::function<void()>& beforeRemoval,
                           const std::function<void()>& beforePuttingBack, const std::string& asideAs) {
    // With a record to write, and hard links: the file first gets a hidden second name while
    // the receipt's name still holds it, on disk before the record that the file is gone,
    // which comes before the name is freed. The till may see the name free as soon as the file
    // is renamed aside; a power cut before the folder is synced again brings the file back
    // under the name, but beside its hidden name, on the very same inode: the record and that
    // name prove it the answered receipt whose removal had begun, on any file system and after
    // a copy that keeps hard links (cp -a, tar).
    std::string linked, planned;
    if (beforeRemoval) {
        if (linkAside(path, linked, planned, asideAs)) {
            Look look;
            if (lookWithFileSystem(AT_FDCWD, linked, 0, look) && identityFrom(look) == expected) {
                syncFolderOf(path);
                try {
                    beforeRemoval();
                } catch (...) {
                    // Refused: nothing has moved, the hidden name goes.
                    ::unlink(linked.c_str());
                    throw;
                }
            } else {
                // Not the file read (the till put another file under the name, or changed it):
                // the hidden name goes, and the removal goes on as without one, recording
                // nothing of a file it does not know.
                ::unlink(linked.c_str());
                linked.clear();
            }
        } else {
            // The hidden name is this server's own safeguard: whatever kept it from being made
            // (no hard links, a full or failing disk), the removal goes on without it, as on a
            // folder that can only copy; a name already free is found so by the move aside.
            linked.clear();
        }
    }

    std::string apart;
    if (!moveAside(path, apart, linked.empty() ? asideAs : planned)) {
        const int err = errno;
        if (!linked.empty()) {
            // The name already empty: the file lies under its hidden name alone, recorded gone.
            if (err == ENOENT) {
                if (unlinkFile(linked) == 0) return RemoveOutcome::Removed;
                if (aside) *aside = linked;
                return RemoveOutcome::LeftAside;
            }
            // Still under the name: its entries say again what was done with it.
            if (beforePuttingBack) beforePuttingBack();
            ::unlink(linked.c_str());
        }
        if (err == ENOENT) return RemoveOutcome::Missing;
        throwErrno(err, path);
    }
    if (faultsForTests().afterSetAside) faultsForTests().afterSetAside(apart);

    Look look;
    const bool same = lookWithFileSystem(AT_FDCWD, apart, 0, look) && identityFrom(look) == expected;
    if (!linked.empty()) {
        if (same) {
            // The hidden name goes first: a removal cut short leaves the file under the name
            // aside its record gives.
            if (unlinkFile(linked) != 0 || unlinkFile(apart) != 0) {
                if (aside) *aside = apart;
                return RemoveOutcome::LeftAside;
            }
            return RemoveOutcome::Removed;
        }
        // Gone from under the name either way: the hidden name goes.
        ::unlink(linked.c_str());
        if (!sameFile(identityFrom(look), expected)) {
            // The till renamed its next receipt over the name a moment before: that one lies
            // aside, this one is gone, as its record says.
            if (aside) *aside = apart;
            return RemoveOutcome::SetAside;
        }
        // The file itself, changed meanwhile: back under its name, as without a record, its
        // entries first saying again what was done with it.
        if (beforePuttingBack) beforePuttingBack();
    }
    std::exception_ptr refused;
    if (same && beforeRemoval && linked.empty()) {
        // The move aside on disk before the caller records the file gone: on a file system
        // that keeps the folder apart from that record (a USB disk, a share) a power cut must
        // not bring the file back under its name while the record says it went. A folder that
        // cannot be synced is no reason to keep the file.
        syncFolderOf(path);
        try {
            beforeRemoval();
        } catch (...) {
            refused = std::current_exception();
        }
    }
    if (same && !refused && unlinkFile(apart) == 0) {
        // Without a record written before, on disk before the caller writes down that it is
        // gone. With one, a removal lost in a power cut brings back the file aside, which the
        // record names.
        if (!beforeRemoval) syncFolderOf(path);
        return RemoveOutcome::Removed;
    }
    const int unlinkErr = errno;
    if (same && !refused && beforeRemoval) {
        // Recorded gone, under the name aside the record gives: the name is the till's again,
        // which may already have read its answer and be writing its next receipt there. The
        // file stays where it lies, for whoever keeps the record to remove it there later.
        if (aside) *aside = apart;
        errno = unlinkErr;
        return RemoveOutcome::LeftAside;
    }
    // Another file, moved aside in its place (the till renamed its next receipt over the name
    // a moment before): it stays where it lies, under the server's own name, and is dealt with
    // there. Put back under the name, it could be lost under a file the till renames there
    // right after, having found the name free.
    if (!same && !(lookWithFileSystem(AT_FDCWD, apart, 0, look) && sameFile(identityFrom(look), expected))) {
        if (aside) *aside = apart;
        return RemoveOutcome::SetAside;
    }
    // Back under its name, unless yet another file has taken it meanwhile.
    RestoreOutcome back = RestoreOutcome::Occupied;
    Identity there;
    try {
        back = restoreSetAside(apart, path, &there, {}, same && beforeRemoval ? beforePuttingBack : nullptr);
    } catch (const RunError&) {
    }
    if (back == RestoreOutcome::Restored && restoredAs) *restoredAs = there;
    if (refused) {
        if (back == RestoreOutcome::Occupied && aside) *aside = apart;
        std::rethrow_exception(refused);
    }
    if (back == RestoreOutcome::Occupied) {
        if (aside) *aside = apart;
        return RemoveOutcome::SetAside;
    }
    if (same && back == RestoreOutcome::Restored) throwErrno(unlinkErr, path);
    return same ? RemoveOutcome::Removed : RemoveOutcome::Replaced;
}

std::string setAsideNameFor(const std::string& path, long long key) {
    // One number, without the process and counter of the names made here.
    char tail[32];
    std::snprintf(tail, sizeof tail, ".%020lld", key);
    return path + kSetAsideMark + tail;
}

SetAsideForm setAsideFormOf(const std::string& path, const std::string& name) {
    const std::string base = baseName(name);
    // The mark alone: the name of the first versions.
    if (base == baseName(path) + kSetAsideMark) return SetAsideForm::OwnName;
    const std::string prefix = baseName(path) + kSetAsideMark + ".";
    if (base.compare(0, prefix.size(), prefix) != 0) return SetAsideForm::None;
    // A run of digits from `at`, of exactly `width` digits when given: where it ends.
    const auto digits = [&](std::size_t at, std::size_t width) -> std::size_t {
        std::size_t end = at;
        while (end < base.size() && base[end] >= '0' && base[end] <= '9') ++end;
        if (end == at || (width != 0 && end - at != width)) return std::string::npos;
        return end;
    };
    std::size_t at = digits(prefix.size(), 20);
    if (at == std::string::npos) return SetAsideForm::None;
    if (at == base.size()) return SetAsideForm::FromARecord;
    // The time, the process and a counter.
    for (int part = 0; part < 2; ++part) {
        if (at >= base.size() || base[at] != '.') return SetAsideForm::None;
        at = digits(at + 1, 0);
        if (at == std::string::npos) return SetAsideForm::None;
    }
    return at == base.size() ? SetAsideForm::OwnName : SetAsideForm::None;
}

std::vector<std::string> setAsideFor(const std::string& path) {
    std::vector<std::string> aside;
    namesBeside(path, [&](const char* name) {
        return setAsideFormOf(path, name) != SetAsideForm::None ? &aside : nullptr;
    });
    return aside;
}

NamesAside namesAsideFor(const std::string& path) {
    NamesAside names;
    namesBeside(path, [&](const char* name) -> std::vector<std::string>* {
        if (setAsideFormOf(path, name) != SetAsideForm::None) return &names.setAside;
        if (isRemovalLinkFor(path, name)) return &names.removalLinks;
        return nullptr;
    });
    return names;
}

namespace {

// Whether `path` is the file aside `aside` describes under a second name: a hard link made
// back whose file aside could not be removed. Nothing else proves it: a file with the same
// bytes and times is as likely the client's next receipt, made in the same second or from the
// same template.
bool isSameFile(const std::string& path, const Look& aside) {
    Look there;
    return lookAtName(path, there) && S_ISREG(there.st.st_mode) && sameFile(identityFrom(there), identityFrom(aside));
}

}  // namespace

RestoreOutcome restoreSetAside(const std::string& aside, const std::string& path, Identity* restored,
                               const std::function<void(const Identity& copy)>& beforeDroppingAside,
                               const std::function<void()>& beforePuttingBack,
                               const std::function<void(const Identity& copy)>& copyCreated) {
    Look asideLook;
    if (!lookAtName(aside, asideLook)) {
        if (errno == ENOENT) return RestoreOutcome::Missing;
        throwErrno(errno, aside);
    }
    const struct stat& st = asideLook.st;
    const auto done = [&](const Identity& id) {
        if (restored) *restored = id;
        return RestoreOutcome::Restored;
    };
    // The copy under the name is there, the file aside is still there too: one of them goes.
    const auto dropAside = [&](const Identity& copy) {
        if (beforeDroppingAside) beforeDroppingAside(copy);
        if (unlinkFile(aside) != 0 && errno != ENOENT) {
            SavedErrno saved;
            const auto now = identityOf(path);
            if (now && *now == copy) ::unlink(path.c_str());
            throwErrno(saved.value, aside);
        }
        return done(copy);
    };
    // Something stands under the name: a process that ended between making the link back and
    // removing the file aside left the file itself there, which is the file put back;
    // anything else waits until it is gone (a copy left by a process that ended before it
    // removed the file aside included: it is judged as any receipt, the file aside after it).
    const auto occupied = [&] {
        if (isSameFile(path, asideLook)) {
            if (const auto copy = identityOf(path)) return dropAside(*copy);
        }
        return RestoreOutcome::Occupied;
    };
    if (beforePuttingBack) beforePuttingBack();
    if (renameExclusive(aside, path) == 0) return done(identityFrom(asideLook));
    if (errno == EEXIST) return occupied();
    if (errno == ENOENT) return RestoreOutcome::Missing;
    if (!withoutCall(errno)) throwErrno(errno, aside);
    // A hard link is as exclusive; the name aside is ours alone, so it goes afterwards.
    if (hardLink(aside, path) == 0) {
        ::unlink(aside.c_str());
        return done(identityFrom(asideLook));
    }
    if (errno == EEXIST) return occupied();
    if (errno == ENOENT) return RestoreOutcome::Missing;
    if (!withoutCall(errno) && errno != EPERM) throwErrno(errno, aside);

    // Neither: the bytes go into a file that an exclusive creation makes for them under the
    // name, locked while it is written (a reader of the name waits as for a client that
    // writes), with the times of the file set aside. Only a file is copied: what a link
    // points to never takes the receipt's name.
    if (!S_ISREG(st.st_mode)) return RestoreOutcome::Missing;
    std::string content;
    if (!tryReadAll(aside, content)) throwErrno(errno, aside);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) {
        if (errno == EEXIST) return occupied();
        throwErrno(errno, path);
    }
    ::flock(fd, LOCK_EX);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    Look written;
    if (copyCreated) {
        try {
            if (!lookAtOpen(fd, written)) throwErrno(errno, path);
            copyCreated(identityFrom(written));
        } catch (...) {
            struct stat now {};
            if (::stat(path.c_str(), &now) == 0 && now.st_ino == written.st.st_ino) ::unlink(path.c_str());
            ::close(fd);
            throw;
        }
    }
    if (!writeFully(fd, content) || !syncToDisk(fd) || ::futimens(fd, times) != 0 || !lookAtOpen(fd, written)) {
        SavedErrno saved;
        struct stat now {};
        if (lookAtOpen(fd, written) && ::stat(path.c_str(), &now) == 0 && now.st_ino == written.st.st_ino)
            ::unlink(path.c_str());
        ::close(fd);
        throwErrno(saved.value, path);
    }
    const Identity copy = identityFrom(written);
    try {
        // Still locked: nobody reads the copy before it is the only one.
        const auto result = dropAside(copy);
        ::close(fd);
        return result;
    } catch (...) {
        const auto now = identityOf(path);
        if (now && *now == copy) ::unlink(path.c_str());
        ::close(fd);
        throw;
    }
}

FaultsForTests& faultsForTests() {
    static FaultsForTests faults;
    return faults;
}

bool tryReadAll(const std::string& path, std::string& content) {
    content.clear();
    // A named pipe in place of the file must not hold the caller up until a writer comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool ok = readFully(fd, content);
    SavedErrno saved;
    ::close(fd);
    return ok;
}

std::string readAll(const std::string& path) {
    std::string content;
    if (!tryReadAll(path, content)) throwErrno(errno, path);
    return content;
}

bool tryWriteAtomic(const std::string& path, const std::string& content, Flush flush,
                    const std::function<void()>& beforeName) {
    if (const int err = injectedWriteError(path)) {
        errno = err;
        return false;
    }
    std::string tmpPath;
    const int fd = createTemporary(path, tmpPath);
    if (fd < 0) return false;

    // A replaced file keeps its permissions.
    struct stat old{};
    bool ok = true;
    if (::stat(path.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeFully(fd, content) && (flush == Flush::Later || syncToDisk(fd));
    if (!ok) {
        SavedErrno saved;
        ::close(fd);
        ::unlink(tmpPath.c_str());
        return false;
    }
    if (::close(fd) != 0) {
        SavedErrno saved;
        ::unlink(tmpPath.c_str());
        return false;
    }
    if (beforeName) {
        try {
            beforeName();
        } catch (...) {
            ::unlink(tmpPath.c_str());
            throw;
        }
    }
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
        SavedErrno saved;
        ::unlink(tmpPath.c_str());
        return false;
    }
    return true;
}

void writeAtomic(const std::string& path, const std::string& content, Flush flush,
                 const std::function<void()>& beforeName) {
    if (!tryWriteAtomic(path, content, flush, beforeName)) throwErrno(errno, path);
}

namespace {

bool syncFolderOf(const std::string& path) {
    const std::string folder = folderOf(path);
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = syncToDisk(fd);
    SavedErrno saved;
    ::close(fd);
    return ok;
}

}  // namespace

bool discard(const std::string& path) {
    if (const int err = faultsForTests().discardError ? faultsForTests().discardError(path) : 0) {
        errno = err;
        return false;
    }
    // Emptied and synced, so that the old content cannot come back after a power cut.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) return true;
    if (fd >= 0) {
        const bool emptied = ::ftruncate(fd, 0) == 0 && syncToDisk(fd);
        SavedErrno saved;
        ::close(fd);
        if (emptied) return true;
    }
    // Removed instead, and the folder synced.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    return syncFolderOf(path);
}

bool removeLeftoverTemporaries(const std::string& path) {
    const std::string stem = "." + baseName(path) + ".";
    const std::string folder = folderOf(path);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    std::vector<std::string> leftovers;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!name.starts_with(stem) || !name.ends_with(".tmp")) continue;
        // <pid>.<n> between the two: nothing else is taken for a leftover.
        const std::string middle = name.substr(stem.size(), name.size() - stem.size() - 4);
        const std::size_t dot = middle.find('.');
        const auto digits = [](const std::string& t) {
            return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
        };
        if (dot != std::string::npos && digits(middle.substr(0, dot)) && digits(middle.substr(dot + 1)))
            leftovers.push_back(join(folder, name));
    }
    ::closedir(dir);
    for (const std::string& leftover : leftovers) ::unlink(leftover.c_str());
    return !leftovers.empty();
}

void writeDurable(const std::string& path, const std::string& content) {
    writeAtomic(path, content);
    if (!syncFolderOf(path)) throwErrno(errno, folderOf(path));
}

bool syncToDisk(int fd, bool dataOnly) {
    syncs.fetch_add(1, std::memory_order_relaxed);
    return (dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0;
}

std::uint64_t syncsSoFar() { return syncs.load(std::memory_order_relaxed); }

void appendDurable(const std::string& path, const std::string& content) {
    if (const int err = injectedWriteError(path)) throwErrno(err, path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throwErrno(errno, path);
    struct stat before {};
    if (::fstat(fd, &before) != 0 || !writeFully(fd, content) || !syncToDisk(fd, true)) {
        SavedErrno saved;
        if (before.st_ino != 0) (void)!::ftruncate(fd, before.st_size);
        ::close(fd);
        throwErrno(saved.value, path);
    }
    if (::close(fd) != 0) throwErrno(errno, path);
}

void append(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throwErrno(errno, path);
    const bool ok = writeFully(fd, content);
    const int err = errno;
    if (::close(fd) != 0 && ok) throwErrno(errno, path);
    if (!ok) throwErrno(err, path);
}

void copy(const std::string& from, const std::string& to) {
    writeAtomic(to, readAll(from));
}

bool copyIfSame(const std::string& from, const std::string& to, const Identity& expected) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        throwErrno(errno, from);
    }
    Look look;
    std::string content;
    const bool same = lookAtOpen(fd, look) && S_ISREG(look.st.st_mode) && identityFrom(look) == expected;
    const bool read = same && readFully(fd, content);
    const int err = errno;
    ::close(fd);
    if (!same) return false;
    if (!read) throwErrno(err, from);
    writeDurable(to, content);
    return true;
}

void rename(const std::string& from, const std::string& to) {
    if (faultsForTests().beforeRename) faultsForTests().beforeRename(from);
    if (::rename(from.c_str(), to.c_str()) != 0) throwErrno(errno, from);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string findIgnoringCase(const std::string& path) {
    if (exists(path)) return path;
    const std::string folder = folderOf(path);
    const std::string name = path.substr(path.rfind('/') + 1);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return "";
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = join(folder, e->d_name);
            break;
        }
    }
    ::closedir(dir);
    return found;
}

bool makeFolders(const std::string& folder) {
    struct stat st{};
    if (folder.empty() || ::stat(folder.c_str(), &st) == 0) {
        if (folder.empty() || S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    const std::string parent = folderOf(folder);
    if (!parent.empty() && parent != folder && !makeFolders(parent)) return false;
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return true;
    return false;
}

std::string describeErrno(int err) {
    return std::strerror(err);
}

RunError errnoError(int err) {
    switch (err) {
        case ENOENT: return RunError(errnum::FileNotFound, "File not found");
        case EACCES:
        case EPERM: return RunError(errnum::PermissionDenied, "Permission denied");
        default: return RunError(errnum::PathFileAccess, "Path/File access error: " + describeErrno(err));
    }
}

void throwErrno(int err, const std::string& /*what*/) { throw errnoError(err); }

// ---------------------------------------------------------------------------------------

LockedFile::~LockedFile() { close(); }

LockedFile::Status LockedFile::open(const std::string& path, const std::optional<Identity>& settled,
                                    const std::function<bool()>& untouched) {
    close();
    error_ = 0;
    mode_ = 0;
    // Without O_NONBLOCK the open of a named pipe would wait for a writer, for good; without
    // O_NOFOLLOW a link would hand over whatever file it points to.
    int fd = -1;
    if (faultsForTests().openError) {
        if (const int err = faultsForTests().openError(path)) errno = err;
        else fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    } else {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    }
    if (fd < 0) {
        error_ = errno;
        struct stat st {};
        if (error_ == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            mode_ = st.st_mode;
            error_ = 0;
            return Status::NotRegular;
        }
        return error_ == ENOENT ? Status::Missing : Status::Failed;
    }
    auto refuse = [&](Status status, int err) {
        error_ = err;
        ::close(fd);
        return status;
    };
    Look look;
    if (!lookAtOpen(fd, look)) return refuse(Status::Failed, errno);
    mode_ = look.st.st_mode;
    if (!S_ISREG(look.st.st_mode)) return refuse(Status::NotRegular, 0);
    identity_ = identityFrom(look);

    // A client that locks the file while writing it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return refuse(err == EWOULDBLOCK ? Status::Sharing : Status::Failed, err);
    }
    // A client that writes without locking: a read lease is refused while any process has
    // the file open for writing, and while it is held an open for writing (or a truncation)
    // waits for it and marks it broken. It is held only for the read, so that the client
    // that opens the file again is held up no longer than that; the signal a break brings
    // is one whose default is to be ignored, not SIGIO, which would end the program.
    // Other refusals (not the owner without CAP_LEASE, a file system without leases) leave
    // the question open: the caller decides once the file has stopped changing.
    ::fcntl(fd, F_SETSIG, SIGURG);
    const bool leased = !faultsForTests().noLease && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (!leased) {
        if (!faultsForTests().noLease && errno == EAGAIN) return refuse(Status::Sharing, EAGAIN);
        if (!settled || *settled != identity_) return refuse(Status::Unsettled, faultsForTests().noLease ? EACCES : errno);
    }

    std::string content;
    const bool read = readFully(fd, content);
    const int readError = errno;
    if (faultsForTests().afterRead) faultsForTests().afterRead(path);
    if (leased) {
        // A writer opened the file during the read: it is taken again once that writer is done.
        const bool broken = ::fcntl(fd, F_GETLEASE) != F_RDLCK;
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        if (!read) return refuse(Status::Failed, readError);
        if (broken) return refuse(Status::Sharing, EAGAIN);
    } else {
        if (!read) return refuse(Status::Failed, readError);
        // Nothing vouched for the file during the read: it must still be the version the
        // caller decided on, under its name, and nothing else may have come for it meanwhile.
        const bool quiet = !untouched || untouched();
        Look after;
        Look named;
        if (!lookAtOpen(fd, after)) return refuse(Status::Failed, errno);
        const bool same = identityFrom(after) == identity_ && lookAtName(path, named) &&
                          sameFile(identityFrom(named), identityFrom(after));
        if (!quiet || !same) {
            identity_ = identityFrom(after);
            return refuse(Status::Unsettled, faultsForTests().noLease ? EACCES : EAGAIN);
        }
    }
    fd_ = fd;
    content_ = std::move(content);
    return Status::Opened;
}

bool leaseOnEveryFile() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_LEASE)].effective & CAP_TO_MASK(CAP_LEASE)) != 0;
}

void LockedFile::close() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock too
    fd_ = -1;
    content_.clear();
}

// ---------------------------------------------------------------------------------------

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::acquire(const std::string& folder) {
    if (fd_ >= 0) return true;
    const int fd = ::open(join(folder, "quilmera2.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Without a lock file there is no telling whether another instance runs; refusing to
    // start would then claim one is running, so the start goes on unguarded.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err != EWOULDBLOCK;
    }
    fd_ = fd;
    // Our pid in the file tells an administrator which process holds it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, pid.data(), pid.size(), 0);
    return true;
}

}  // namespace q2::files

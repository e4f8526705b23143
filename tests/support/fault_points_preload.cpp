// Fault points for the programs a test starts: numbers the calls by which the program changes
// files under the folders a test names, and at the Nth kills it (SIGKILL) right before or
// right after that call, or fails the call as a full disk (ENOSPC) or a failing disk (EIO)
// would. Never linked into a program: a test preloads it (LD_PRELOAD) into the server it
// starts, beside the copy-only library if it likes (that one first, so that this one sees
// the calls the "file system" gets).
//
// The calls counted: an open for writing (open, openat, creat, fopen with a writing mode;
// "create" with O_CREAT or O_TMPFILE, "open" without), write and pwrite ("write"), fsync and
// fdatasync ("sync"), rename, renameat and renameat2 ("rename"), link and linkat ("link"),
// unlink and unlinkat ("unlink"), ftruncate ("truncate"), futimens and utimensat ("times").
// A call on a descriptor is known by the path /proc/self/fd tells for it.
//
// Its environment (nothing set: every call passes on uncounted):
//   Q2_FAULT_UNDER  folders, separated by ':'; a call is counted only on a path under one
//   Q2_FAULT_ONLY   comma-separated words that narrow the count further: a call kind (any
//                   kind when none is named); "!text": not a path containing text; "data=text":
//                   only a write whose bytes contain text; any other word: only a path that
//                   contains one of those words (a rename or a link: either of its paths)
//   Q2_FAULT_AT     the count of the call to fault (from 1); "N+": that call and, from then on,
//                   every call of the kinds and paths chosen (a disk that stays full)
//   Q2_FAULT        kill-before, kill-after, enospc, eio, or power-cut: a kill right after the
//                   call that also takes back what a machine losing its power loses (below);
//                   power-cut-looked: the same, the program pausing first (as at
//                   Q2_FAULT_PAUSE_AT, with the call's count) so that a test looks at what the
//                   call left before it is taken back
//   Q2_FAULT_LOG    a file that gets one line per call counted: "N kind path[ -> path] = result"
//                   (the result: 0, or the errno the call answered)
// A second fault point, counted on its own, may come beside the first: Q2_FAULT_ONLY_2,
// Q2_FAULT_AT_2 and Q2_FAULT_2 (a journal that cannot be written, and a kill in a removal).
//   Q2_FAULT_PAUSE_AT  comma-separated counts (the first point's): right before each of those
//                   calls the program writes the count into the file Q2_FAULT_PAUSE names and
//                   waits until a byte comes through the pipe (FIFO) named like it with ".fifo"
//                   appended: meanwhile a test acts as a till would at that moment.
//
// The power cut: what was not synced is taken back before the kill. Each file written or
// truncated since its last sync (fsync or fdatasync) is cut back to its length then (its
// length when first opened here when never synced; a new file's, 0); a create, a rename, a
// link or a removal not followed by a sync of its folder is undone, the newest first (a file
// a rename or a removal took away is kept under a hidden name of that folder until then).
// What another program did since is not undone, nor is what it stands on: a name a rename
// made that holds another file now stays as it is (the rename kept), and a name taken back
// never replaces a file another program put there (the act kept), as a file system that
// keeps its acts in order keeps an earlier act with a later one it keeps.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { kCreate, kOpen, kWrite, kSync, kRename, kLink, kUnlink, kTruncate, kTimes, kKinds };
const char* const kKindNames[kKinds] = {"create", "open", "write",    "sync", "rename",
                                        "link",   "unlink", "truncate", "times"};

enum class Fault { None, KillBefore, KillAfter, NoSpace, Io, PowerCut, PowerCutLooked };

bool cutsPower(Fault f) { return f == Fault::PowerCut || f == Fault::PowerCutLooked; }

constexpr std::size_t kPathMax = 4096;
constexpr int kMaxWords = 16;

// One fault point: which calls it counts, and what it does to the one it is aimed at.
struct Point {
    char words[kPathMax] = {};  // the ONLY words, each ended by '\0'
    const char* paths[kMaxWords] = {};
    const char* excluded[kMaxWords] = {};
    const char* data = nullptr;
    int pathCount = 0;
    int excludedCount = 0;
    bool kinds[kKinds] = {};
    bool anyKind = true;
    long at = 0;
    bool onwards = false;
    Fault fault = Fault::None;
    std::atomic<long> count{0};
    std::atomic<bool> full{false};  // "N+" reached
};
constexpr int kPoints = 2;

// The settings, read once before the program's main runs; not changed afterwards.
struct Settings {
    bool active = false;
    char under[kPathMax] = {};  // the folders, each ended by '\0', the list by an empty one
    Point points[kPoints];
    int log = -1;
    long pauses[kMaxWords] = {};
    int pauseCount = 0;
    char pauseFile[kPathMax] = {};
    char pauseFifo[kPathMax] = {};
    bool powerCut = false;  // a point cuts the power: what is synced is followed
};
Settings gSettings;

void* next(std::atomic<void*>& slot, const char* name) {
    void* f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = ::dlsym(RTLD_NEXT, name);
        slot.store(f, std::memory_order_release);
    }
    return f;
}

std::atomic<void*> gOpen, gOpen64, gOpenAt, gOpenAt64, gOpen2, gOpen642, gOpenAt2, gOpenAt642, gFopen, gFopen64,
    gWrite, gPwrite, gPwrite64, gFsync, gFdatasync, gRename, gRenameAt, gRenameAt2, gLink, gLinkAt, gUnlink,
    gUnlinkAt, gFtruncate, gFtruncate64, gFutimens, gUtimensAt;

// The plain system calls for the library's own needs, whatever stands in front of the C library.
ssize_t rawWrite(int fd, const void* p, std::size_t n) { return ::syscall(SYS_write, fd, p, n); }

bool startsWithFolder(const char* path, const char* folder) {
    const std::size_t n = std::strlen(folder);
    if (n == 0 || std::strncmp(path, folder, n) != 0) return false;
    return path[n] == '\0' || path[n] == '/' || folder[n - 1] == '/';
}

bool underFolders(const char* path) {
    for (const char* f = gSettings.under; *f; f += std::strlen(f) + 1)
        if (startsWithFolder(path, f)) return true;
    return false;
}

bool pathChosen(const Point& p, const char* path) {
    if (!path || !underFolders(path)) return false;
    for (int i = 0; i < p.excludedCount; ++i)
        if (std::strstr(path, p.excluded[i])) return false;
    return true;
}

bool pathNamed(const Point& p, const char* path) {
    if (p.pathCount == 0) return true;
    for (int i = 0; i < p.pathCount; ++i)
        if (path && std::strstr(path, p.paths[i])) return true;
    return false;
}

// `path` as an absolute path into `out`: relative to the folder `dir` stands for.
const char* absolute(int dir, const char* path, char (&out)[kPathMax]) {
    if (!path) return nullptr;
    if (path[0] == '/') return path;
    std::size_t n = 0;
    if (dir == AT_FDCWD) {
        if (!::getcwd(out, sizeof out)) return nullptr;
        n = std::strlen(out);
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        const ssize_t got = ::readlink(link, out, sizeof out - 1);
        if (got <= 0) return nullptr;
        n = static_cast<std::size_t>(got);
    }
    if (n + 1 + std::strlen(path) + 1 > sizeof out) return nullptr;
    out[n] = '/';
    std::strcpy(out + n + 1, path);
    return out;
}

// The path of the open file `fd`, into `out`; null for a descriptor that is no file's.
const char* pathOf(int fd, char (&out)[kPathMax]) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, out, sizeof out - 1);
    if (n <= 0 || out[0] != '/') return nullptr;
    out[n] = '\0';
    return out;
}

// One counted call, as it goes: its number (0: not counted) and what to do to it.
struct Call {
    long number = 0;
    Fault fault = Fault::None;
    Kind kind = kWrite;
    const char* from = nullptr;
    const char* to = nullptr;
};

bool bytesHold(const Point& p, const void* data, std::size_t size) {
    if (!p.data) return true;
    const std::size_t n = std::strlen(p.data);
    if (n == 0) return true;
    return data && size >= n && ::memmem(data, size, p.data, n) != nullptr;
}

// The number `p` gives the call (0: it does not count it), and whether it is the one to fault.
long countAt(Point& p, Kind kind, const char* from, const char* to, const void* data, std::size_t size, bool& faulted) {
    faulted = false;
    if (!p.anyKind && !p.kinds[kind]) return 0;
    if (!pathChosen(p, from) && !pathChosen(p, to)) return 0;
    if (!pathNamed(p, from) && !pathNamed(p, to)) return 0;
    // A disk that stays full: every call chosen fails, whatever its bytes.
    if (p.full.load(std::memory_order_acquire)) {
        faulted = true;
        return p.count.fetch_add(1) + 1;
    }
    if (p.data && (kind != kWrite || !bytesHold(p, data, size))) return 0;
    const long n = p.count.fetch_add(1) + 1;
    if (p.at > 0 && n == p.at) {
        faulted = true;
        if (p.onwards) p.full.store(true, std::memory_order_release);
    }
    return n;
}

void pauseAt(long n);

// Numbers the call for every fault point; the first point aimed at it decides what befalls it.
// The first point's number is the one the log shows.
Call consider(Kind kind, const char* from, const char* to = nullptr, const void* data = nullptr, std::size_t size = 0) {
    Call call;
    if (!gSettings.active) return call;
    call.kind = kind;
    call.from = from;
    call.to = to;
    for (int i = 0; i < kPoints; ++i) {
        Point& p = gSettings.points[i];
        bool faulted = false;
        const long n = countAt(p, kind, from, to, data, size, faulted);
        if (i == 0) call.number = n;
        if (faulted && call.fault == Fault::None) call.fault = p.fault;
    }
    pauseAt(call.number);
    return call;
}

void append(char*& at, const char* end, const char* text) {
    while (text && *text && at < end) *at++ = *text++;
}

void note(const Call& call, int err) {
    if (call.number == 0 || gSettings.log < 0) return;
    char line[2 * kPathMax + 96];
    char* at = line;
    const char* end = line + sizeof line - 1;
    char number[32];
    std::snprintf(number, sizeof number, "%ld ", call.number);
    append(at, end, number);
    append(at, end, kKindNames[call.kind]);
    append(at, end, " ");
    append(at, end, call.from ? call.from : "?");
    if (call.to) {
        append(at, end, " -> ");
        append(at, end, call.to);
    }
    std::snprintf(number, sizeof number, " = %d\n", err);
    append(at, end, number);
    if (at == end) *at++ = '\n';
    (void)!rawWrite(gSettings.log, line, static_cast<std::size_t>(at - line));
}

[[noreturn]] void die() {
    ::syscall(SYS_kill, ::syscall(SYS_getpid), SIGKILL);
    for (;;) ::pause();
}

// What is synced, for the power cut. Fixed tables: the library allocates nothing.
constexpr int kFiles = 64;
constexpr int kActs = 256;

struct Tracked {
    dev_t dev = 0;
    ino_t ino = 0;
    char path[kPathMax] = {};
    off_t synced = 0;   // its length at its last sync
    bool dirty = false;  // written or truncated since
};

enum class Act { Create, Rename, Link, Unlink };
struct NameAct {
    Act act = Act::Create;
    char from[kPathMax] = {};  // a rename's first path
    char to[kPathMax] = {};    // the name made, replaced or removed
    char kept[kPathMax] = {};  // where the file it took away is kept; empty: none
    dev_t dev = 0;              // the file a create or link made
    ino_t ino = 0;
    bool durable = false;
};

struct Synced {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    Tracked files[kFiles];
    int fileCount = 0;
    NameAct acts[kActs];
    int actCount = 0;
    long kept = 0;
};
Synced gSynced;

struct SyncedLock {
    SyncedLock() {
        while (gSynced.busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SyncedLock() { gSynced.busy.clear(std::memory_order_release); }
};

bool rawStat(const char* path, struct stat& st) { return ::syscall(SYS_newfstatat, AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0; }

void folderOf(const char* path, char (&out)[kPathMax]) {
    std::strncpy(out, path, kPathMax - 1);
    out[kPathMax - 1] = '\0';
    if (char* slash = std::strrchr(out, '/')) *(slash == out ? slash + 1 : slash) = '\0';
}

bool inFolder(const char* path, const char* folder) {
    char own[kPathMax];
    folderOf(path, own);
    return std::strcmp(own, folder) == 0;
}

Tracked* trackedFile(const struct stat& st) {
    for (int i = 0; i < gSynced.fileCount; ++i)
        if (gSynced.files[i].dev == st.st_dev && gSynced.files[i].ino == st.st_ino) return &gSynced.files[i];
    return nullptr;
}

Tracked* track(const char* path, const struct stat& st, off_t synced) {
    if (Tracked* t = trackedFile(st)) return t;
    if (gSynced.fileCount == kFiles) return nullptr;
    Tracked& t = gSynced.files[gSynced.fileCount++];
    t.dev = st.st_dev;
    t.ino = st.st_ino;
    std::strncpy(t.path, path, kPathMax - 1);
    t.synced = synced;
    return &t;
}

// A hidden name beside `path` that keeps the file there until the power cut or its folder's sync.
bool keep(const char* path, char (&kept)[kPathMax]) {
    char folder[kPathMax];
    folderOf(path, folder);
    const int n = std::snprintf(kept, sizeof kept, "%s/.q2-kept-%ld-%ld", folder,
                                static_cast<long>(::syscall(SYS_getpid)), gSynced.kept++);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof kept) return false;
    return ::syscall(SYS_linkat, AT_FDCWD, path, AT_FDCWD, kept, 0) == 0;
}

NameAct* newAct(Act act) {
    if (gSynced.actCount == kActs) return nullptr;
    NameAct& a = gSynced.acts[gSynced.actCount++];
    a = NameAct{};
    a.act = act;
    return &a;
}

// Before a call that changes a name: what the power cut needs to undo it. `made`: whether
// the call went through (after it), else before it.
struct BeforeNames {
    bool existed = false;
    struct stat st {};
    char kept[kPathMax] = {};
};

void beforeNameCall(Kind kind, const char* from, const char* to, BeforeNames& b) {
    if (!gSettings.powerCut || !from) return;
    SyncedLock lock;
    const char* target = kind == kRename || kind == kLink ? to : from;
    if (!target) return;
    b.existed = rawStat(target, b.st);
    // A rename over a file, or a removal: the file taken away is kept until it is durable.
    if (b.existed && (kind == kRename || kind == kUnlink) && S_ISREG(b.st.st_mode) && !keep(target, b.kept))
        b.kept[0] = '\0';
}

void afterNameCall(Kind kind, const char* from, const char* to, const BeforeNames& b, bool made) {
    if (!gSettings.powerCut || !from) return;
    SyncedLock lock;
    if (!made) {
        if (b.kept[0]) ::syscall(SYS_unlinkat, AT_FDCWD, b.kept, 0);
        return;
    }
    NameAct* a = nullptr;
    if (kind == kCreate) {
        if (b.existed) return;
        struct stat st {};
        if (!rawStat(from, st) || !(a = newAct(Act::Create))) return;
        std::strncpy(a->to, from, kPathMax - 1);
        a->dev = st.st_dev;
        a->ino = st.st_ino;
        track(from, st, 0);
        return;
    }
    if (kind == kLink) {
        struct stat st {};
        if (!rawStat(to, st) || !(a = newAct(Act::Link))) return;
        std::strncpy(a->to, to, kPathMax - 1);
        a->dev = st.st_dev;
        a->ino = st.st_ino;
        return;
    }
    if (!(a = newAct(kind == kRename ? Act::Rename : Act::Unlink))) return;
    if (kind == kRename) {
        std::strncpy(a->from, from, kPathMax - 1);
        std::strncpy(a->to, to, kPathMax - 1);
        struct stat st {};
        if (rawStat(to, st)) {
            a->dev = st.st_dev;
            a->ino = st.st_ino;
        }
        // The file renamed is known by its new name from now on.
        for (int i = 0; i < gSynced.fileCount; ++i)
            if (std::strcmp(gSynced.files[i].path, from) == 0) std::strncpy(gSynced.files[i].path, to, kPathMax - 1);
    } else {
        std::strncpy(a->to, from, kPathMax - 1);
    }
    std::memcpy(a->kept, b.kept, sizeof a->kept);
}

// An open for writing: the file's length so far counts as synced (a new file's: 0).
void afterOpen(int fd, const char* path) {
    if (!gSettings.powerCut || fd < 0 || !path) return;
    struct stat st {};
    if (::syscall(SYS_fstat, fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    SyncedLock lock;
    track(path, st, st.st_size);
}

// A write or a truncation on `fd`: not on disk before its sync.
void afterChange(int fd) {
    if (!gSettings.powerCut) return;
    struct stat st {};
    if (::syscall(SYS_fstat, fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    SyncedLock lock;
    char buffer[kPathMax];
    if (Tracked* t = trackedFile(st)) {
        t->dirty = true;
    } else if (const char* path = pathOf(fd, buffer)) {
        if (Tracked* n = track(path, st, st.st_size)) n->dirty = true;
    }
}

// A sync of `fd`: a file's length is on disk; a folder's names are.
void afterSync(int fd, const char* path) {
    if (!gSettings.powerCut || !path) return;
    struct stat st {};
    if (::syscall(SYS_fstat, fd, &st) != 0) return;
    SyncedLock lock;
    if (S_ISDIR(st.st_mode)) {
        for (int i = 0; i < gSynced.actCount; ++i) {
            NameAct& a = gSynced.acts[i];
            if (a.durable || !inFolder(a.to, path)) continue;
            if (a.act == Act::Rename && !inFolder(a.from, path)) continue;
            a.durable = true;
            if (a.kept[0]) ::syscall(SYS_unlinkat, AT_FDCWD, a.kept, 0);
            a.kept[0] = '\0';
        }
        return;
    }
    if (Tracked* t = trackedFile(st)) {
        t->synced = st.st_size;
        t->dirty = false;
    }
}

void pauseNow(long n);

// A name taken back, unless another program has put a file there since: `from` to `to`.
bool putBackUnlessTaken(const char* from, const char* to) {
    return ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

// The power cut right after the call numbered `n`: what was not synced goes, then the kill.
// `looked`: the test looks at what the call left first.
[[noreturn]] void cutPower(long n, bool looked) {
    if (looked) pauseNow(n);
    SyncedLock lock;
    for (int i = 0; i < gSynced.fileCount; ++i) {
        const Tracked& t = gSynced.files[i];
        struct stat st {};
        if (t.dirty && rawStat(t.path, st) && st.st_dev == t.dev && st.st_ino == t.ino)
            ::syscall(SYS_truncate, t.path, t.synced);
    }
    for (int i = gSynced.actCount - 1; i >= 0; --i) {
        const NameAct& a = gSynced.acts[i];
        if (a.durable) continue;
        struct stat st {};
        switch (a.act) {
            case Act::Create:
            case Act::Link:
                if (rawStat(a.to, st) && st.st_dev == a.dev && st.st_ino == a.ino)
                    ::syscall(SYS_unlinkat, AT_FDCWD, a.to, 0);
                break;
            case Act::Rename: {
                // Only the file it renamed, back under a name still free; else the rename stays.
                const bool undone = rawStat(a.to, st) && st.st_dev == a.dev && st.st_ino == a.ino &&
                                    putBackUnlessTaken(a.to, a.from);
                if (a.kept[0] && !(undone && putBackUnlessTaken(a.kept, a.to)))
                    ::syscall(SYS_unlinkat, AT_FDCWD, a.kept, 0);
                break;
            }
            case Act::Unlink:
                if (a.kept[0] && !putBackUnlessTaken(a.kept, a.to)) ::syscall(SYS_unlinkat, AT_FDCWD, a.kept, 0);
                break;
        }
    }
    die();
}

// Right before the call numbered `n`: a pause, when one was asked there.
void pauseAt(long n) {
    if (n == 0 || !gSettings.pauseFile[0]) return;
    bool asked = false;
    for (int i = 0; i < gSettings.pauseCount; ++i) asked = asked || gSettings.pauses[i] == n;
    if (asked) pauseNow(n);
}

// The pause itself: `n` in the pause file, then a byte awaited through the pipe.
void pauseNow(long n) {
    if (!gSettings.pauseFile[0]) return;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%ld\n", n);
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, gSettings.pauseFile,
                                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0) return;
    (void)!rawWrite(fd, text, static_cast<std::size_t>(length));
    ::syscall(SYS_close, fd);
    // Until the test's byte comes: a pause right after another may open the pipe while the
    // test still holds it open from the one before, and read its end instead.
    for (;;) {
        const int fifo = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, gSettings.pauseFifo, O_RDONLY | O_CLOEXEC));
        if (fifo < 0) return;
        char byte;
        long got;
        while ((got = ::syscall(SYS_read, fifo, &byte, 1)) < 0 && errno == EINTR) {
        }
        ::syscall(SYS_close, fifo);
        if (got != 0) return;
    }
}

// Runs `call` through `real`: the fault before or after it, or in its place.
template <typename R, typename F>
R through(const Call& call, R failed, F real) {
    switch (call.fault) {
        case Fault::KillBefore:
            note(call, 0);
            die();
        case Fault::NoSpace:
        case Fault::Io: {
            const int err = call.fault == Fault::NoSpace ? ENOSPC : EIO;
            note(call, err);
            errno = err;
            return failed;
        }
        default:
            break;
    }
    const R result = real();
    const int err = result == failed ? errno : 0;
    note(call, err);
    if (call.fault == Fault::KillAfter) die();
    if (cutsPower(call.fault)) cutPower(call.number, call.fault == Fault::PowerCutLooked);
    errno = err;
    return result;
}

// A call that changes a name, through `real`, followed for the power cut.
template <typename F>
int nameCall(const Call& call, F real) {
    if (!gSettings.powerCut || call.number == 0) return through(call, -1, real);
    BeforeNames before;
    if (call.fault != Fault::NoSpace && call.fault != Fault::Io) beforeNameCall(call.kind, call.from, call.to, before);
    const Call quiet{call.number, cutsPower(call.fault) ? Fault::None : call.fault, call.kind, call.from, call.to};
    const int result = through(quiet, -1, real);
    afterNameCall(call.kind, call.from, call.to, before, result == 0);
    if (cutsPower(call.fault)) cutPower(call.number, call.fault == Fault::PowerCutLooked);
    return result;
}

bool writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}
Kind openKind(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? kCreate : kOpen; }
bool takesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

int openAtThrough(std::atomic<void*>& slot, const char* name, int dir, const char* path, int flags, mode_t mode,
                  bool at) {
    void* f = next(slot, name);
    const auto real = [&] {
        if (!f) {
            errno = ENOSYS;
            return -1;
        }
        return at ? reinterpret_cast<OpenAtFn>(f)(dir, path, flags, mode)
                  : reinterpret_cast<OpenFn>(f)(path, flags, mode);
    };
    if (!gSettings.active || !writes(flags)) return real();
    char buffer[kPathMax];
    const Call call = consider(openKind(flags), absolute(at ? dir : AT_FDCWD, path, buffer));
    if (!gSettings.powerCut || call.number == 0) return through(call, -1, real);
    BeforeNames before;
    beforeNameCall(kCreate, call.from, nullptr, before);
    Call quiet = call;
    if (cutsPower(quiet.fault)) quiet.fault = Fault::None;
    const int fd = through(quiet, -1, real);
    afterNameCall(kCreate, call.from, nullptr, before, fd >= 0);
    afterOpen(fd, call.from);
    if (cutsPower(call.fault)) cutPower(call.number, call.fault == Fault::PowerCutLooked);
    return fd;
}

// What a fopen mode asks: whether it writes, and as open(2)'s flags.
bool fopenWrites(const char* how) { return how && (std::strpbrk(how, "wa+") != nullptr); }
bool fopenCreates(const char* how) { return how && (std::strpbrk(how, "wa") != nullptr); }

using FopenFn = FILE* (*)(const char*, const char*);
FILE* fopenThrough(std::atomic<void*>& slot, const char* name, const char* path, const char* how) {
    void* f = next(slot, name);
    const auto real = [&]() -> FILE* {
        if (!f) {
            errno = ENOSYS;
            return nullptr;
        }
        return reinterpret_cast<FopenFn>(f)(path, how);
    };
    if (!gSettings.active || !fopenWrites(how)) return real();
    char buffer[kPathMax];
    return through<FILE*>(consider(fopenCreates(how) ? kCreate : kOpen, absolute(AT_FDCWD, path, buffer)), nullptr,
                          real);
}

template <typename R, typename F>
R onDescriptor(Kind kind, int fd, R failed, F real, const void* data = nullptr, std::size_t size = 0) {
    if (!gSettings.active || fd < 0) return real();
    char buffer[kPathMax];
    const Call call = consider(kind, pathOf(fd, buffer), nullptr, data, size);
    if (!gSettings.powerCut || call.number == 0) return through(call, failed, real);
    Call quiet = call;
    if (cutsPower(quiet.fault)) quiet.fault = Fault::None;
    const R result = through(quiet, failed, real);
    if (result != failed) {
        if (kind == kSync) {
            afterSync(fd, call.from);
        } else if (kind == kWrite || kind == kTruncate) {
            afterChange(fd);
        }
    }
    if (cutsPower(call.fault)) cutPower(call.number, call.fault == Fault::PowerCutLooked);
    return result;
}

Fault faultNamed(const char* name) {
    if (!name) return Fault::None;
    if (std::strcmp(name, "kill-before") == 0) return Fault::KillBefore;
    if (std::strcmp(name, "kill-after") == 0) return Fault::KillAfter;
    if (std::strcmp(name, "enospc") == 0) return Fault::NoSpace;
    if (std::strcmp(name, "eio") == 0) return Fault::Io;
    if (std::strcmp(name, "power-cut") == 0) return Fault::PowerCut;
    if (std::strcmp(name, "power-cut-looked") == 0) return Fault::PowerCutLooked;
    return Fault::None;
}

void readPoint(Point& p, const char* only, const char* at, const char* fault) {
    if (only && std::strlen(only) + 1 < sizeof p.words) {
        std::strcpy(p.words, only);
        char* word = p.words;
        for (;;) {
            char* comma = std::strchr(word, ',');
            if (comma) *comma = '\0';
            bool kind = false;
            for (int k = 0; k < kKinds; ++k) {
                if (std::strcmp(word, kKindNames[k]) == 0) {
                    p.kinds[k] = true;
                    p.anyKind = false;
                    kind = true;
                }
            }
            if (kind || !*word) {
            } else if (word[0] == '!' && p.excludedCount < kMaxWords) {
                p.excluded[p.excludedCount++] = word + 1;
            } else if (std::strncmp(word, "data=", 5) == 0) {
                p.data = word + 5;
            } else if (p.pathCount < kMaxWords) {
                p.paths[p.pathCount++] = word;
            }
            if (!comma) break;
            word = comma + 1;
        }
    }
    if (at) {
        char* end = nullptr;
        p.at = std::strtol(at, &end, 10);
        p.onwards = end && *end == '+';
    }
    p.fault = faultNamed(fault);
}

// A program started by a test: what to count and to fault comes from its environment.
__attribute__((constructor)) void fromEnvironment() {
    const char* under = std::getenv("Q2_FAULT_UNDER");
    if (!under || !*under || std::strlen(under) + 2 > sizeof gSettings.under) return;
    Settings& s = gSettings;
    std::strcpy(s.under, under);
    for (char* c = s.under; *c; ++c)
        if (*c == ':') *c = '\0';
    readPoint(s.points[0], std::getenv("Q2_FAULT_ONLY"), std::getenv("Q2_FAULT_AT"), std::getenv("Q2_FAULT"));
    readPoint(s.points[1], std::getenv("Q2_FAULT_ONLY_2"), std::getenv("Q2_FAULT_AT_2"), std::getenv("Q2_FAULT_2"));
    for (const Point& p : s.points) s.powerCut = s.powerCut || cutsPower(p.fault);
    const char* pauseFile = std::getenv("Q2_FAULT_PAUSE");
    if (const char* pauses = std::getenv("Q2_FAULT_PAUSE_AT"); pauses && pauseFile && std::strlen(pauseFile) + 6 < kPathMax) {
        std::strcpy(s.pauseFile, pauseFile);
        std::snprintf(s.pauseFifo, sizeof s.pauseFifo, "%s.fifo", pauseFile);
        for (const char* at = pauses; *at && s.pauseCount < kMaxWords;) {
            char* end = nullptr;
            const long n = std::strtol(at, &end, 10);
            if (end == at) break;
            if (n > 0) s.pauses[s.pauseCount++] = n;
            at = *end == ',' ? end + 1 : end;
        }
    }
    if (const char* log = std::getenv("Q2_FAULT_LOG"))
        s.log = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    s.active = true;
}

}  // namespace

extern "C" {

#define Q2_EXPORT __attribute__((visibility("default")))

Q2_EXPORT int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = takesMode(flags) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return openAtThrough(gOpen, "open", AT_FDCWD, path, flags, mode, false);
}

Q2_EXPORT int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = takesMode(flags) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return openAtThrough(gOpen64, "open64", AT_FDCWD, path, flags, mode, false);
}

Q2_EXPORT int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = takesMode(flags) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return openAtThrough(gOpenAt, "openat", dir, path, flags, mode, true);
}

Q2_EXPORT int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = takesMode(flags) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    return openAtThrough(gOpenAt64, "openat64", dir, path, flags, mode, true);
}

// What a fortified open() without a mode calls.
Q2_EXPORT int __open_2(const char* path, int flags) {
    return openAtThrough(gOpen2, "__open_2", AT_FDCWD, path, flags, 0, false);
}
Q2_EXPORT int __open64_2(const char* path, int flags) {
    return openAtThrough(gOpen642, "__open64_2", AT_FDCWD, path, flags, 0, false);
}
Q2_EXPORT int __openat_2(int dir, const char* path, int flags) {
    return openAtThrough(gOpenAt2, "__openat_2", dir, path, flags, 0, true);
}
Q2_EXPORT int __openat64_2(int dir, const char* path, int flags) {
    return openAtThrough(gOpenAt642, "__openat64_2", dir, path, flags, 0, true);
}

Q2_EXPORT int creat(const char* path, mode_t mode) {
    return openAtThrough(gOpen, "open", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, false);
}
Q2_EXPORT int creat64(const char* path, mode_t mode) {
    return openAtThrough(gOpen64, "open64", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, false);
}

Q2_EXPORT FILE* fopen(const char* path, const char* how) { return fopenThrough(gFopen, "fopen", path, how); }
Q2_EXPORT FILE* fopen64(const char* path, const char* how) { return fopenThrough(gFopen64, "fopen64", path, how); }

Q2_EXPORT ssize_t write(int fd, const void* data, size_t size) {
    using Fn = ssize_t (*)(int, const void*, size_t);
    void* f = next(gWrite, "write");
    // The standard streams are never a file the count looks at, and pass on at once.
    if (fd <= 2 || !f) return f ? reinterpret_cast<Fn>(f)(fd, data, size) : rawWrite(fd, data, size);
    return onDescriptor<ssize_t>(
        kWrite, fd, -1, [&] { return reinterpret_cast<Fn>(f)(fd, data, size); }, data, size);
}

Q2_EXPORT ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    using Fn = ssize_t (*)(int, const void*, size_t, off_t);
    void* f = next(gPwrite, "pwrite");
    return onDescriptor<ssize_t>(
        kWrite, fd, -1, [&] { return reinterpret_cast<Fn>(f)(fd, data, size, offset); }, data, size);
}

Q2_EXPORT ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    using Fn = ssize_t (*)(int, const void*, size_t, off64_t);
    void* f = next(gPwrite64, "pwrite64");
    return onDescriptor<ssize_t>(
        kWrite, fd, -1, [&] { return reinterpret_cast<Fn>(f)(fd, data, size, offset); }, data, size);
}

Q2_EXPORT int fsync(int fd) {
    void* f = next(gFsync, "fsync");
    return onDescriptor(kSync, fd, -1, [&] { return reinterpret_cast<int (*)(int)>(f)(fd); });
}

Q2_EXPORT int fdatasync(int fd) {
    void* f = next(gFdatasync, "fdatasync");
    return onDescriptor(kSync, fd, -1, [&] { return reinterpret_cast<int (*)(int)>(f)(fd); });
}

Q2_EXPORT int ftruncate(int fd, off_t length) {
    void* f = next(gFtruncate, "ftruncate");
    return onDescriptor(kTruncate, fd, -1, [&] { return reinterpret_cast<int (*)(int, off_t)>(f)(fd, length); });
}

Q2_EXPORT int ftruncate64(int fd, off64_t length) {
    void* f = next(gFtruncate64, "ftruncate64");
    return onDescriptor(kTruncate, fd, -1, [&] { return reinterpret_cast<int (*)(int, off64_t)>(f)(fd, length); });
}

Q2_EXPORT int futimens(int fd, const struct timespec times[2]) {
    void* f = next(gFutimens, "futimens");
    return onDescriptor(kTimes, fd, -1,
                        [&] { return reinterpret_cast<int (*)(int, const struct timespec*)>(f)(fd, times); });
}

Q2_EXPORT int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    using Fn = int (*)(int, const char*, const struct timespec*, int);
    void* f = next(gUtimensAt, "utimensat");
    const auto real = [&] { return reinterpret_cast<Fn>(f)(dir, path, times, flags); };
    if (!gSettings.active) return real();
    char buffer[kPathMax];
    // A null path: the open file `dir` itself.
    const char* at = path ? absolute(dir, path, buffer) : pathOf(dir, buffer);
    return through(consider(kTimes, at), -1, real);
}

Q2_EXPORT int rename(const char* from, const char* to) {
    void* f = next(gRename, "rename");
    const auto real = [&] { return reinterpret_cast<int (*)(const char*, const char*)>(f)(from, to); };
    if (!gSettings.active) return real();
    char a[kPathMax], b[kPathMax];
    return nameCall(consider(kRename, absolute(AT_FDCWD, from, a), absolute(AT_FDCWD, to, b)), real);
}

Q2_EXPORT int renameat(int fromDir, const char* from, int toDir, const char* to) {
    using Fn = int (*)(int, const char*, int, const char*);
    void* f = next(gRenameAt, "renameat");
    const auto real = [&] { return reinterpret_cast<Fn>(f)(fromDir, from, toDir, to); };
    if (!gSettings.active) return real();
    char a[kPathMax], b[kPathMax];
    return nameCall(consider(kRename, absolute(fromDir, from, a), absolute(toDir, to, b)), real);
}

Q2_EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    using Fn = int (*)(int, const char*, int, const char*, unsigned int);
    void* f = next(gRenameAt2, "renameat2");
    const auto real = [&] {
        if (!f) {
            errno = ENOSYS;
            return -1;
        }
        return reinterpret_cast<Fn>(f)(fromDir, from, toDir, to, flags);
    };
    if (!gSettings.active) return real();
    char a[kPathMax], b[kPathMax];
    return nameCall(consider(kRename, absolute(fromDir, from, a), absolute(toDir, to, b)), real);
}

Q2_EXPORT int link(const char* from, const char* to) {
    void* f = next(gLink, "link");
    const auto real = [&] { return reinterpret_cast<int (*)(const char*, const char*)>(f)(from, to); };
    if (!gSettings.active) return real();
    char a[kPathMax], b[kPathMax];
    return nameCall(consider(kLink, absolute(AT_FDCWD, from, a), absolute(AT_FDCWD, to, b)), real);
}

Q2_EXPORT int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    using Fn = int (*)(int, const char*, int, const char*, int);
    void* f = next(gLinkAt, "linkat");
    const auto real = [&] { return reinterpret_cast<Fn>(f)(fromDir, from, toDir, to, flags); };
    if (!gSettings.active) return real();
    char a[kPathMax], b[kPathMax];
    return nameCall(consider(kLink, absolute(fromDir, from, a), absolute(toDir, to, b)), real);
}

Q2_EXPORT int unlink(const char* path) {
    void* f = next(gUnlink, "unlink");
    const auto real = [&] { return reinterpret_cast<int (*)(const char*)>(f)(path); };
    if (!gSettings.active) return real();
    char buffer[kPathMax];
    return nameCall(consider(kUnlink, absolute(AT_FDCWD, path, buffer)), real);
}

Q2_EXPORT int unlinkat(int dir, const char* path, int flags) {
    void* f = next(gUnlinkAt, "unlinkat");
    const auto real = [&] { return reinterpret_cast<int (*)(int, const char*, int)>(f)(dir, path, flags); };
    if (!gSettings.active) return real();
    char buffer[kPathMax];
    return nameCall(consider(kUnlink, absolute(dir, path, buffer)), real);
}

}  // extern "C"

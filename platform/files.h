// File services with the guarantees the exchange folder needs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/types.h"

namespace q2::files {

// What tells one version of a file from another: which file it is (its file system, inode,
// and when it was made where the file system tells), then its size and modification time.
struct Identity {
    // The file system by its own id, which it keeps when it is mounted again under another
    // device number (a USB disk plugged in again, a share or a loop device mounted again);
    // its device number where it tells no id.
    std::uint64_t fileSystem = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNs = 0;
    // The file's birth time (0: the file system or the kernel does not tell it). An inode
    // number freed by a removal is soon another file's; its birth time is that file's own.
    long long bornNs = 0;
    // The same version of the same file.
    friend bool operator==(const Identity& a, const Identity& b);
};
// Whether two birth times may be one file's: equal, or either not known (0).
inline bool sameBirth(long long a, long long b) { return a == 0 || b == 0 || a == b; }
// The same file, whatever its version: the same file system and inode, and the same birth
// time where both know one (where either does not, the inode alone says it).
inline bool sameFile(const Identity& a, const Identity& b) {
    return a.fileSystem == b.fileSystem && a.inode == b.inode && sameBirth(a.bornNs, b.bornNs);
}
inline bool operator==(const Identity& a, const Identity& b) {
    return sameFile(a, b) && a.size == b.size && a.modifiedNs == b.modifiedNs;
}
// The identity of the file `path` names now (a symbolic link is looked at itself, not
// followed); none when it cannot be looked at.
std::optional<Identity> identityOf(const std::string& path);
// The step at which the file system holding `path` keeps a file's modification time, in
// nanoseconds, as that file system tells it: FAT (vfat, msdos) two seconds; exFAT ten
// milliseconds; HFS and HFS+ a second; ext2/3/4 a second where its inodes have no room for
// the extra fields that hold the nanoseconds and the birth time (128-byte inodes), which it
// shows by telling no birth time for the file; every other one, or one that cannot be
// looked at, a nanosecond (no coarser step than a file system tells is ever assumed).
long long timeStepOf(const std::string& path);
// The birth time of the folder the file `path` lies in (a folder reached through a symbolic
// link: the folder itself); 0 where the file system or the kernel does not tell it.
long long folderBornNsOf(const std::string& path);
// The id identityOf gives the file system of `folder` now, when it is on the device numbered
// `device` (what an earlier build recorded of a file there); none otherwise.
std::optional<std::uint64_t> fileSystemOnDevice(const std::string& folder, std::uint64_t device);
// What tells that the owner of a file may have made it readable since: its identity, its
// permissions and the time of its last change of state (a chmod, a chown, a write).
struct Stamp {
    Identity id;
    mode_t mode = 0;
    long long changedNs = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};
std::optional<Stamp> stampOf(const std::string& path);

bool exists(const std::string& path);
// Throws RunError (53 file not found, 70 permission denied, 75 path/file access error).
void remove(const std::string& path);
// Removes `path` only while it still names the file `expected` identifies. The file is first
// renamed aside in one step, to a name of its own that nothing else stands under, and looked
// at there, so a file that another process puts under the name at any moment is never the
// one removed: another file stays aside, under the name given in `aside` (SetAside), never put
// back under `path`, where its writer may rename yet another file at any moment; `expected`
// itself, its removal refused or failed without a record, goes back under its name (never over
// a file that came after it: then it stays aside too).
// LeftAside: recorded gone by `beforeRemoval`, but its removal failed (errno says why): it
// stays under its name aside, given in `aside`, never back under `path`.
enum class RemoveOutcome { Removed, Replaced, SetAside, Missing, LeftAside };
// When the removal of the file set aside fails and it is put back, `restoredAs` receives
// the identity it has under its name again (another one when it had to be copied back).
// `beforeRemoval` runs once the file is known to be `expected` and has a second name on disk,
// before the receipt's name is freed and the file removed: whoever keeps a record of the file
// writes there that it is gone (a crash after it leaves at worst the file aside, or back under
// the name beside its second name, never an inode number freed for another file while the
// record still names it). That second name is hidden (removalLinkFor the name aside the file
// is then renamed to), made with a hard link; where none can be made (a file system without
// them, or a link that fails for any reason: a full disk, an I/O error) the file is renamed
// aside and synced before the record instead, and the removal goes on. It may refuse by
// throwing: the file stays, or goes back, under its name. Once it has written its record, a removal that fails
// leaves the file aside: LeftAside. `beforePuttingBack` runs before the file, its record
// refused, goes back under its name (restoreSetAside's), and does not throw.
// `asideAs`: the name to set it aside under, one the caller recorded before (made by
// setAsideNameFor); taken by another file, or not given, a name of its own is made.
RemoveOutcome removeIfSame(const std::string& path, const Identity& expected, std::string* aside = nullptr,
                           Identity* restoredAs = nullptr, const std::function<void()>& beforeRemoval = {},
                           const std::function<void()>& beforePuttingBack = {}, const std::string& asideAs = {});
// The name aside for `path` that `key` (a number the caller records, unique to the file)
// makes: one of the names setAsideFor finds, and never one that removeIfSame makes itself.
std::string setAsideNameFor(const std::string& path, long long key);
// The forms of the names a file is set aside under for `path`: one made by setAsideNameFor
// (`<name>.q2-rimozione.<20 digits>`), one removeIfSame makes of its own
// (`<name>.q2-rimozione.<20 digits>.<process>.<n>`, the only form of earlier builds, or the
// mark alone, `<name>.q2-rimozione`, of the first versions), or none
// (anything else beside the receipt, its ".err" copy included). `name` with or without its folder.
enum class SetAsideForm { None, FromARecord, OwnName };
SetAsideForm setAsideFormOf(const std::string& path, const std::string& name);
// The hidden second name removeIfSame gives a file before it records it gone, while the file
// still stands under the receipt's name: the name aside `aside` it is then renamed to, with a
// dot before it; and back.
std::string removalLinkFor(const std::string& aside);
std::string asideOfRemovalLink(const std::string& link);
// Those hidden names for `path` that are still there (a removal cut short, or undone by a
// power cut, left them).
std::vector<std::string> removalLinksFor(const std::string& path);
// The files removeIfSame set aside for `path` and that are still there (put back by nobody,
// or left by a process that ended between the two renames), by the forms of their names,
// oldest first.
std::vector<std::string> setAsideFor(const std::string& path);
// Both lists of names beside `path`, setAsideFor's and removalLinksFor's, from one read of
// its folder: what a caller that needs both takes, so that the folder is read once.
struct NamesAside {
    std::vector<std::string> setAside;
    std::vector<std::string> removalLinks;
};
NamesAside namesAsideFor(const std::string& path);
// Puts the file `aside` back under `path` while nothing stands there, never over a file:
// Restored (`restored`: its identity there, the same but for a file system that can
// neither rename exclusively nor link, where it is copied into a file created for it),
// Occupied (a file stands under `path`: try again once it is gone) or Missing.
// A copy made for it is in place before the file aside goes: `beforeDroppingAside` is told
// the copy's identity first (whatever remembers the file follows it there) and may refuse
// by throwing, and when the file aside cannot be removed the copy goes instead, so that at
// most one of the two survives. The file aside itself found under `path` (a hard link made
// back by a process that ended before it removed the name aside) counts as put back; a file
// with the same bytes and times does not (it is as likely a new file): Occupied.
// Whoever keeps a record of the file writes down each act before it happens:
// `beforePuttingBack` runs before anything is put under `path` (a rename or a link keeps the
// file's own inode); `copyCreated` is told the identity of the file created for a copy before
// any byte goes into it, so that a copy cut short anywhere is known for what it is. Either may
// refuse by throwing: nothing is put back (an empty copy made goes).
enum class RestoreOutcome { Restored, Occupied, Missing };
RestoreOutcome restoreSetAside(const std::string& aside, const std::string& path, Identity* restored = nullptr,
                               const std::function<void(const Identity& copy)>& beforeDroppingAside = {},
                               const std::function<void()>& beforePuttingBack = {},
                               const std::function<void(const Identity& copy)>& copyCreated = {});

// For the tests linked with this code: the file system without the exclusive rename or
// without hard links, and a look in right after a file is renamed aside by removeIfSame. Set
// only by a test's own code; the program reads nothing of it from its environment.
struct FaultsForTests {
    bool noExclusiveRename = false;  // renameat2 with RENAME_NOREPLACE answers EINVAL
    bool noHardLinks = false;        // link answers EPERM
    std::function<void(const std::string& aside)> afterSetAside{};
    // A look in right before rename() moves a file (another process may take it then).
    std::function<void(const std::string& from)> beforeRename{};
    bool noLease = false;            // a read lease is refused with EACCES (another user's file)
    // The file system tells no birth times (ext4 with 128-byte inodes, many network file systems).
    bool noBirthTimes = false;
    // A look in right after LockedFile::open has read the file, before it looks again (another
    // process may open or write it then).
    std::function<void(const std::string& path)> afterRead{};
    // The folder watch reports no writer (a network file system written from another host).
    bool noWriterEvents = false;
    // The errno an open of the receipt, or an unlink, answers instead of its own (0: none).
    std::function<int(const std::string& path)> openError{};
    std::function<int(const std::string& path)> unlinkError{};
    // The errno a write of a whole file (writeAtomic and the writes built on it) answers
    // instead of its own (0: none): ENOSPC stands for a full disk.
    std::function<int(const std::string& path)> writeError{};
    // The errno a discard answers instead of emptying or removing the file (0: none).
    std::function<int(const std::string& path)> discardError{};
};
FaultsForTests& faultsForTests();
std::string readAll(const std::string& path);
// The same read for callers that report failures their own way: false with errno set.
bool tryReadAll(const std::string& path, std::string& content);
// Whether a whole-file write waits for its bytes to reach the disk before the new file
// takes the name. `Later`: the system writes them in its own time, so a power cut soon after
// may leave the previous file (or, where there was none, an empty one) under the name.
enum class Flush { ToDisk, Later };
// Writes to a temporary file in the same folder and renames it over `path`, so a reader
// never sees a half-written file and the old file survives a failed write.
// `beforeName` runs once the bytes are written (and flushed) beside, before the new file
// takes the name; a write that fails before that point never runs it.
void writeAtomic(const std::string& path, const std::string& content, Flush flush = Flush::ToDisk,
                 const std::function<void()>& beforeName = {});
// The same write for callers that report failures their own way: false with errno set.
bool tryWriteAtomic(const std::string& path, const std::string& content, Flush flush = Flush::ToDisk,
                    const std::function<void()>& beforeName = {});
// writeAtomic, and the folder synced too: when it returns, the new file survives a crash
// of the machine, not only of the program.
void writeDurable(const std::string& path, const std::string& content);
// Empties a file without needing a free block (a full disk can still do it); removes it when
// even that fails. Either is synced to disk before it returns: false, with errno set, when
// neither could be done durably.
bool discard(const std::string& path);
// Removes the temporary files that writes of `path` cut short (the process killed between
// creating and renaming one) left in its folder. True when there was one.
bool removeLeftoverTemporaries(const std::string& path);
// Appends; creates the file when missing.
void append(const std::string& path, const std::string& content);
// Appends `content` to the file `path`, which must exist, and syncs its data to disk before
// it returns (the folder is not synced: the file's name is already there). A write that
// fails takes back what went in of it, so no part of `content` is left at the end of the
// file; a write of a whole file that the test variables make fail fails here too. Throws
// RunError.
void appendDurable(const std::string& path, const std::string& content);
// Every sync of a file or a folder to disk goes through here (`dataOnly`: its data and what
// reading them needs, not its times): false, with errno set, when it failed.
bool syncToDisk(int fd, bool dataOnly = false);
// How many syncs this process has asked for so far.
std::uint64_t syncsSoFar();
void copy(const std::string& from, const std::string& to);
// The same copy, made only while `from` still names the file `expected` identifies: the
// bytes are read from the file opened and checked, never from one that took its name
// meanwhile. False, with nothing written, when the name stands for another file or none.
// When it returns true the copy is written, flushed and renamed into place durably.
bool copyIfSame(const std::string& from, const std::string& to, const Identity& expected);
void rename(const std::string& from, const std::string& to);
// The folder part of a path ("" when none) and the joining of a folder and a name
// (no second "/" after a folder that already ends with one).
std::string folderOf(const std::string& path);
std::string join(const std::string& folder, const std::string& name);
// The file of a folder whose name equals the name of `path` without regard to letter case
// (the path itself when it exists); "" when there is none.
std::string findIgnoringCase(const std::string& path);
// Creates a folder and the folders above it; false with errno set on failure.
bool makeFolders(const std::string& folder);
// Describes errno the way the log and the boxes show a system error.
std::string describeErrno(int err);
// Turns an errno into the run-time error the callers report: 53 "File not found",
// 70 "Permission denied", else 75 "Path/File access error: " and the system's text.
// `what` names the file for the reader of the code; the description leaves it out,
// since callers put their own context around the description.
[[noreturn]] void throwErrno(int err, const std::string& what);
// The same error, made without throwing it.
RunError errnoError(int err);

// Whether this process may take a lease on a file whoever owns it (it holds CAP_LEASE, as
// the superuser does); without it, only on the files of its own user.
bool leaseOnEveryFile();

// An exclusively locked file that the server reads whole: the receipt file.
// Opening fails with `sharing` when another process still holds the file open for
// writing or holds a lock on it (the client is still writing: try again later), and with
// `NotRegular` when the name stands for something else (a symbolic link, a named pipe, a
// folder, a device), which is never followed, waited for or read.
// The file is read under a read lease: a writer that opens it meanwhile waits until the read
// is over, and the read is then taken for none (`Sharing`).
// When the system cannot say whether a writer still has the file open (no read lease for a
// file of another user, or on a file system without leases), the open answers `Unsettled`
// with the file's identity, unless it is `settled`: the caller's word that this very
// version has stopped changing. It is then read only when, after the read, the name still
// stands for the file read, the file is still that version, and `untouched` (when given)
// says that nothing else happened to it meanwhile; otherwise `Unsettled` again, with the
// identity the file has now.
class LockedFile {
public:
    enum class Status { Opened, Sharing, Missing, Failed, NotRegular, Unsettled };
    LockedFile() = default;
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    Status open(const std::string& path, const std::optional<Identity>& settled = std::nullopt,
                const std::function<bool()>& untouched = {});
    bool isOpen() const { return fd_ >= 0; }
    const std::string& content() const { return content_; }
    // The reason of a Failed open.
    int error() const { return error_; }
    // The type and permission bits of what the last open found (NotRegular: what it is).
    mode_t mode() const { return mode_; }
    // The identity of the open file, taken from the open file itself.
    const Identity& identity() const { return identity_; }
    void close();

private:
    int fd_ = -1;
    int error_ = 0;
    mode_t mode_ = 0;
    Identity identity_;
    std::string content_;
};

// The single-instance lock: a lock file in the program's folder, held while the process lives.
class InstanceLock {
public:
    ~InstanceLock();
    // False when another process holds the lock of the same folder.
    bool acquire(const std::string& folder);

private:
    int fd_ = -1;
};

}  // namespace q2::files

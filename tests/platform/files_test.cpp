#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/types.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

using files::LockedFile;
using test::TempDir;
using Status = LockedFile::Status;

// A child process that does something to a file and then waits until the test lets it go.
class Child {
public:
    template <typename Action>
    explicit Child(Action action) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            const char answer = action() ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char c;
            (void)!::read(go[0], &c, 1);
            _exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        goFd_ = go[1];
        if (::read(ready[0], &answer_, 1) != 1) answer_ = '?';
        ::close(ready[0]);
    }
    ~Child() { finish(); }
    // What the action returned.
    bool answered() const { return answer_ == 'y'; }
    void finish() {
        if (goFd_ < 0) return;
        ::close(goFd_);  // end of file on the pipe lets the child end
        goFd_ = -1;
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int goFd_ = -1;
    char answer_ = 0;
};

void expectRunError(std::int32_t number, const std::string& description, const std::function<void()>& f) {
    try {
        f();
        ADD_FAILURE() << "no error, expected " << number;
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), number);
        EXPECT_EQ(e.description(), description);
    }
}

TEST(LockedFile, OpensAndReadsWholeOrReportsMissing) {
    TempDir dir;
    dir.write("SCONTR1.TXT", "R,VINO,1,5\r\nT,C\r\n");
    LockedFile f;
    EXPECT_EQ(f.open(dir.file("SCONTR1.TXT")), Status::Opened);
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(f.content(), "R,VINO,1,5\r\nT,C\r\n");
    f.close();
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.content(), "");

    EXPECT_EQ(f.open(dir.file("SCONTR2.TXT")), Status::Missing);
    EXPECT_FALSE(f.isOpen());
}

// A name that stands for no file is refused at once: a named pipe without a writer would
// otherwise hold the open up for good.
TEST(LockedFile, RefusesWhatIsNotAFileWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    const std::pair<std::string, mode_t> cases[] = {{dir.path(), S_IFDIR}, {dir.file("pipe"), S_IFIFO}};
    for (const auto& [path, type] : cases) {
        SCOPED_TRACE(path);
        LockedFile f;
        EXPECT_EQ(f.open(path), Status::NotRegular);
        EXPECT_EQ(f.mode() & S_IFMT, type);
        EXPECT_FALSE(f.isOpen());
    }
}

TEST(LockedFile, FailsWithTheReasonOfTheOpen) {
    TempDir dir;
    // A socket cannot be opened at all.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir.file("sock");
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    LockedFile f;
    EXPECT_EQ(f.open(path), Status::Failed);
    EXPECT_EQ(f.error(), ENXIO);
    EXPECT_FALSE(f.isOpen());
    ::close(s);
}

TEST(LockedFile, TellsTheIdentityOfWhatItRead) {
    TempDir dir;
    dir.write("s.txt", "abc");
    LockedFile f;
    ASSERT_EQ(f.open(dir.file("s.txt")), Status::Opened);
    EXPECT_EQ(f.identity(), files::identityOf(dir.file("s.txt")));
    EXPECT_EQ(f.identity().size, 3);
}

TEST(LockedFile, SharingWhileAnotherHoldsALock) {
    TempDir dir;
    dir.write("s.txt", "x");
    const int other = ::open(dir.file("s.txt").c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    LockedFile f;
    EXPECT_EQ(f.open(dir.file("s.txt")), Status::Sharing);
    EXPECT_FALSE(f.isOpen());
    ::close(other);
    EXPECT_EQ(f.open(dir.file("s.txt")), Status::Opened);
}

TEST(LockedFile, HoldsItsLockUntilClosed) {
    TempDir dir;
    dir.write("s.txt", "x");
    LockedFile f;
    ASSERT_EQ(f.open(dir.file("s.txt")), Status::Opened);
    const int other = ::open(dir.file("s.txt").c_str(), O_RDONLY);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    f.close();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST(LockedFile, SharingWhileAnotherProcessWritesWithoutLocking) {
    TempDir dir;
    dir.write("SCONTR1.TXT", "R,PANE,1,");
    const std::string path = dir.file("SCONTR1.TXT");
    Child writer([&] { return ::open(path.c_str(), O_WRONLY | O_APPEND) >= 0; });
    ASSERT_TRUE(writer.answered());

    LockedFile f;
    EXPECT_EQ(f.open(path), Status::Sharing);
    EXPECT_FALSE(f.isOpen());

    writer.finish();
    EXPECT_EQ(f.open(path), Status::Opened);
    EXPECT_EQ(f.content(), "R,PANE,1,");
}

TEST(InstanceLock, SecondProcessIsRefusedUntilTheFirstEnds) {
    TempDir dir;
    {
        files::InstanceLock first;
        ASSERT_TRUE(first.acquire(dir.path()));
        EXPECT_EQ(dir.read("quilmera2.lock"), std::to_string(getpid()) + "\n");
        Child second([&] { files::InstanceLock l; return l.acquire(dir.path()); });
        EXPECT_FALSE(second.answered());
    }
    Child third([&] { files::InstanceLock l; return l.acquire(dir.path()); });
    EXPECT_TRUE(third.answered());
}

// The receipt's deletion and ".err" copy touch only the file that was read: one that took
// its name since (written aside and renamed into place, as a client does) is never removed;
// caught by the move aside, it stays there, never put back under the name, where its writer may
// rename yet another file right after.
TEST(Files, RemoveAndCopyTouchOnlyTheFileThatWasRead) {
    // Reborn: removed, and a file with the same bytes and time written that got its inode
    // number again; only its birth time tells it from the file read.
    enum class After { Nothing, Replaced, Gone, Reborn };
    struct Case {
        const char* name;
        After after;
        files::RemoveOutcome removed;
        bool copied;
    } cases[] = {
        {"still the file read", After::Nothing, files::RemoveOutcome::Removed, true},
        {"a new file under the name", After::Replaced, files::RemoveOutcome::SetAside, false},
        {"gone", After::Gone, files::RemoveOutcome::Missing, false},
        // Last: a file system that gives another inode number, or tells no birth times, skips it.
        {"a new file on the freed inode number, the same bytes and time", After::Reborn,
         files::RemoveOutcome::SetAside, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("SCONTR1.TXT", "letto");
        const auto letto = files::identityOf(dir.file("SCONTR1.TXT"));
        ASSERT_TRUE(letto);
        if (c.after == After::Replaced) {
            dir.write("nuovo.tmp", "nuovo");
            std::filesystem::rename(dir.file("nuovo.tmp"), dir.file("SCONTR1.TXT"));
        } else if (c.after == After::Gone) {
            std::filesystem::remove(dir.file("SCONTR1.TXT"));
        } else if (c.after == After::Reborn) {
            const auto time = std::filesystem::last_write_time(dir.file("SCONTR1.TXT"));
            for (int attempt = 0; attempt < 20; ++attempt) {
                std::filesystem::remove(dir.file("SCONTR1.TXT"));
                dir.write("SCONTR1.TXT", "letto");
                std::filesystem::last_write_time(dir.file("SCONTR1.TXT"), time);
                if (files::identityOf(dir.file("SCONTR1.TXT"))->inode == letto->inode) break;
            }
            const auto now = files::identityOf(dir.file("SCONTR1.TXT"));
            if (now->inode != letto->inode || now->bornNs == 0 || now->bornNs == letto->bornNs)
                GTEST_SKIP() << "no inode number given again with a birth time of its own here";
            EXPECT_EQ(now->modifiedNs, letto->modifiedNs);
            EXPECT_FALSE(files::sameFile(*now, *letto));
        }
        EXPECT_EQ(files::copyIfSame(dir.file("SCONTR1.TXT"), dir.file("SCONTR1.TXT.err"), *letto), c.copied);
        EXPECT_EQ(dir.exists("SCONTR1.TXT.err"), c.copied);
        if (c.copied) {
            EXPECT_EQ(dir.read("SCONTR1.TXT.err"), "letto");
        }
        std::string aside;
        EXPECT_EQ(files::removeIfSame(dir.file("SCONTR1.TXT"), *letto, &aside), c.removed);
        EXPECT_FALSE(dir.exists("SCONTR1.TXT"));
        const bool caught = c.after == After::Replaced || c.after == After::Reborn;
        EXPECT_EQ(files::setAsideFor(dir.file("SCONTR1.TXT")), caught ? std::vector<std::string>{aside}
                                                                       : std::vector<std::string>{});
        if (caught) {
            EXPECT_EQ(dir.read(aside.substr(aside.rfind('/') + 1)), c.after == After::Replaced ? "nuovo" : "letto");
        }
    }
}

// Faults of the file system for one test, taken back when it ends.
struct Faults {
    explicit Faults(files::FaultsForTests f) { files::faultsForTests() = std::move(f); }
    ~Faults() { files::faultsForTests() = {}; }
};

// Two new files in the moment of a deletion: the one that took the name first is set aside,
// under a name of its own that no later deletion replaces, and goes back under the receipt's
// name only while nothing stands there, on every kind of file system.
TEST(Files, AFileSetAsideIsNeverReplacedAndGoesBackOnlyToAFreeName) {
    struct Case {
        const char* name;
        bool noExclusiveRename;
        bool noHardLinks;
        bool sameFile;  // put back as the same file, not as a copy
    } cases[] = {
        {"exclusive rename", false, false, true},
        {"hard links only", true, false, true},
        {"neither exclusive rename nor hard links", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("SCONTR1.TXT");
        std::string next;  // what the client writes under the name right after the move aside
        Faults faults({c.noExclusiveRename, c.noHardLinks, [&](const std::string&) {
                           if (next.empty()) return;
                           dir.write("client.tmp", next);
                           std::filesystem::rename(dir.file("client.tmp"), path);
                           next.clear();
                       }});
        // The server read `read`; the client replaced it by `replacement`, and drops
        // `third` the moment the replacement has been moved aside.
        const auto deletion = [&](const std::string& read, const std::string& replacement, const std::string& third) {
            dir.write("SCONTR1.TXT", read);
            const auto id = files::identityOf(path);
            dir.write("client.tmp", replacement);
            std::filesystem::rename(dir.file("client.tmp"), path);
            next = third;
            std::string aside;
            EXPECT_EQ(files::removeIfSame(path, *id, &aside), files::RemoveOutcome::SetAside);
            EXPECT_EQ(dir.read("SCONTR1.TXT"), third);
            return aside;
        };
        const std::string first = deletion("letto1", "nuovo1", "terzo1");
        std::filesystem::remove(path);
        const std::string second = deletion("letto2", "nuovo2", "terzo2");
        EXPECT_NE(first, second);
        EXPECT_EQ(files::setAsideFor(path), (std::vector<std::string>{first, second}));
        EXPECT_EQ(dir.read(std::filesystem::path(first).filename().string()), "nuovo1");
        EXPECT_EQ(dir.read(std::filesystem::path(second).filename().string()), "nuovo2");

        // The name is taken: nothing moves.
        EXPECT_EQ(files::restoreSetAside(first, path), files::RestoreOutcome::Occupied);
        EXPECT_EQ(dir.read("SCONTR1.TXT"), "terzo2");

        // Free: the oldest goes back, with its times.
        std::filesystem::remove(path);
        const auto before = files::identityOf(first);
        files::Identity restored;
        EXPECT_EQ(files::restoreSetAside(first, path, &restored), files::RestoreOutcome::Restored);
        EXPECT_EQ(dir.read("SCONTR1.TXT"), "nuovo1");
        EXPECT_EQ(files::identityOf(path), restored);
        EXPECT_EQ(restored == *before, c.sameFile);
        EXPECT_EQ(restored.modifiedNs, before->modifiedNs);
        EXPECT_EQ(files::setAsideFor(path), std::vector<std::string>{second});
        EXPECT_EQ(files::restoreSetAside(first, path), files::RestoreOutcome::Missing);
    }
}

// A removal sets the file aside under the name its caller recorded before the move, on every
// kind of file system; a file already under that name is never replaced: a name of its own is
// made instead.
TEST(Files, ARemovalSetsTheFileAsideUnderTheNameItsCallerRecorded) {
    for (const bool noExclusiveRename : {false, true}) {
        SCOPED_TRACE(noExclusiveRename ? "without the exclusive rename" : "exclusive rename");
        TempDir dir;
        const std::string path = dir.file("SCONTR1.TXT");
        std::string aside;
        Faults faults({noExclusiveRename, false, [&](const std::string& a) { aside = a; }});
        const std::string recorded = files::setAsideNameFor(path, 1'765'800'000'040'000'000LL);
        const auto removal = [&] {
            dir.write("SCONTR1.TXT", "letto");
            const auto id = files::identityOf(path);
            EXPECT_EQ(files::removeIfSame(path, *id, nullptr, nullptr, {}, {}, recorded), files::RemoveOutcome::Removed);
            EXPECT_FALSE(dir.exists("SCONTR1.TXT"));
        };
        removal();
        EXPECT_EQ(aside, recorded);

        const std::string recordedName = std::filesystem::path(recorded).filename().string();
        dir.write(recordedName, "altro");
        removal();
        EXPECT_NE(aside, recorded);
        EXPECT_EQ(dir.read(recordedName), "altro");
        // Among the names aside that a start looks for.
        EXPECT_EQ(files::setAsideFor(path), std::vector<std::string>{recorded});
    }
}

// Put back as a copy (a file system that can neither rename exclusively nor link), a file
// aside and its copy never both survive: the copy goes when the file aside cannot be
// removed or when the caller cannot follow the copy's identity. What a process that ended
// half way left under the name counts as put back only when it is the file aside itself (a
// link): a copy with the same bytes and times is as likely the client's next receipt, and
// both stay.
TEST(Files, AFileCopiedBackNeverSurvivesTwice) {
    struct Case {
        const char* name;
        int unlinkError;      // of the file aside
        bool refused;         // the caller cannot follow the copy
        bool copyLeft;        // an earlier process made the copy and ended
        files::RestoreOutcome outcome;  // or a RunError when none
        bool asideLeft;
        bool pathLeft;
        bool linkLeft = false;  // an earlier process linked the file aside back and ended
    } cases[] = {
        {"copied back", 0, false, false, files::RestoreOutcome::Restored, false, true},
        {"the file aside cannot be removed", EBUSY, false, false, files::RestoreOutcome::Missing, true, false},
        {"the caller cannot follow the copy", 0, true, false, files::RestoreOutcome::Missing, true, false},
        {"a copy left by a process that ended: not proved the file aside", 0, false, true,
         files::RestoreOutcome::Occupied, true, true},
        {"the file aside linked back by a process that ended", 0, false, false, files::RestoreOutcome::Restored,
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("SCONTR1.TXT");
        const std::string aside = path + ".q2-rimozione.00000000000000000001.1.0";
        dir.write("SCONTR1.TXT.q2-rimozione.00000000000000000001.1.0", "scontrino");
        if (c.copyLeft) {
            dir.write("SCONTR1.TXT", "scontrino");
            struct stat st {};
            ASSERT_EQ(::stat(aside.c_str(), &st), 0);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        if (c.linkLeft) {
            ASSERT_EQ(::link(aside.c_str(), path.c_str()), 0);
        }
        files::FaultsForTests f;
        f.noExclusiveRename = true;
        f.noHardLinks = true;
        f.unlinkError = [&](const std::string& p) { return p == aside ? c.unlinkError : 0; };
        Faults faults(f);
        std::optional<files::Identity> followed;
        files::Identity restored;
        const auto follow = [&](const files::Identity& copy) {
            if (c.refused) throw RunError(75, "Path/File access error: No space left on device");
            followed = copy;
        };
        if (c.outcome == files::RestoreOutcome::Missing) {
            EXPECT_THROW(files::restoreSetAside(aside, path, &restored, follow), RunError);
        } else {
            EXPECT_EQ(files::restoreSetAside(aside, path, &restored, follow), c.outcome);
            if (c.outcome == files::RestoreOutcome::Restored) {
                ASSERT_TRUE(followed);
                EXPECT_EQ(*followed, restored);
                EXPECT_EQ(files::identityOf(path), restored);
            } else {
                EXPECT_FALSE(followed);
            }
        }
        EXPECT_EQ(std::filesystem::exists(aside), c.asideLeft);
        EXPECT_EQ(std::filesystem::exists(path), c.pathLeft);
        if (c.pathLeft) {
            EXPECT_EQ(dir.read("SCONTR1.TXT"), "scontrino");
        }
    }
    // A different file under the name is no copy: it stays, and so does the file aside.
    TempDir dir;
    dir.write("SCONTR1.TXT.q2-rimozione.1", "scontrino");
    dir.write("SCONTR1.TXT", "altro");
    EXPECT_EQ(files::restoreSetAside(dir.file("SCONTR1.TXT.q2-rimozione.1"), dir.file("SCONTR1.TXT")),
              files::RestoreOutcome::Occupied);
    EXPECT_EQ(dir.read("SCONTR1.TXT"), "altro");
}

// Whoever keeps a record of a file set aside is told of each act before it happens: before
// anything goes under the name, and, where the file is copied back, as soon as the copy's file
// is created and before a byte goes into it (a refusal then leaves nothing under the name).
TEST(Files, EachActOfAPutBackIsToldBeforeItHappens) {
    struct Case {
        const char* name;
        bool copyOnly;
        bool refuseCopy;  // the caller cannot record the copy's file
    } cases[] = {
        {"renamed back", false, false},
        {"copied back", true, false},
        {"copied back, the copy's file not recorded", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("SCONTR1.TXT");
        const std::string aside = path + ".q2-rimozione.00000000000000000001.1.0";
        dir.write("SCONTR1.TXT.q2-rimozione.00000000000000000001.1.0", "scontrino");
        files::FaultsForTests f;
        f.noExclusiveRename = c.copyOnly;
        f.noHardLinks = c.copyOnly;
        Faults faults(f);
        std::vector<std::string> told;
        std::optional<files::Identity> created;
        const auto before = [&] {
            told.push_back("before");
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_TRUE(std::filesystem::exists(aside));
        };
        const auto copyCreated = [&](const files::Identity& copy) {
            told.push_back("created");
            EXPECT_EQ(std::filesystem::file_size(path), 0u) << "nothing written yet";
            created = copy;
            if (c.refuseCopy) throw RunError(75, "Path/File access error: No space left on device");
        };
        const auto dropping = [&](const files::Identity&) { told.push_back("dropping"); };
        files::Identity restored;
        if (c.refuseCopy) {
            EXPECT_THROW(files::restoreSetAside(aside, path, &restored, dropping, before, copyCreated), RunError);
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_TRUE(std::filesystem::exists(aside));
            EXPECT_EQ(told, (std::vector<std::string>{"before", "created"}));
            continue;
        }
        EXPECT_EQ(files::restoreSetAside(aside, path, &restored, dropping, before, copyCreated),
                  files::RestoreOutcome::Restored);
        const std::vector<std::string> acts =
            c.copyOnly ? std::vector<std::string>{"before", "created", "dropping"} : std::vector<std::string>{"before"};
        EXPECT_EQ(told, acts);
        if (c.copyOnly) {
            ASSERT_TRUE(created);
            EXPECT_TRUE(files::sameFile(*created, restored)) << "the file created is the copy put back";
        }
        EXPECT_EQ(dir.read("SCONTR1.TXT"), "scontrino");
        EXPECT_FALSE(std::filesystem::exists(aside));
    }
}

// The receipt is read only from a file of the exchange folder itself: a link is never followed.
TEST(LockedFile, NeverFollowsALink) {
    TempDir dir;
    dir.write("QUILMERA2.INI", "PWD=segreto\r\n");
    std::filesystem::create_symlink(dir.file("QUILMERA2.INI"), dir.file("SCONTR1.TXT"));
    LockedFile f;
    EXPECT_EQ(f.open(dir.file("SCONTR1.TXT")), Status::NotRegular);
    EXPECT_TRUE(S_ISLNK(f.mode()));
    EXPECT_TRUE(f.content().empty());
    EXPECT_NE(files::identityOf(dir.file("SCONTR1.TXT")), files::identityOf(dir.file("QUILMERA2.INI")));
}

// Without a lease that vouches that nobody writes the file, it is read only when the caller
// says that this very version has stopped changing.
TEST(LockedFile, WithoutALeaseReadsOnlyAVersionTheCallerSaysIsSettled) {
    TempDir dir;
    dir.write("SCONTR1.TXT", "N\r\n");
    files::FaultsForTests f;
    f.noLease = true;
    Faults faults(f);
    LockedFile file;
    EXPECT_EQ(file.open(dir.file("SCONTR1.TXT")), Status::Unsettled);
    const files::Identity seen = file.identity();
    EXPECT_EQ(file.open(dir.file("SCONTR1.TXT"), seen), Status::Opened);
    EXPECT_EQ(file.content(), "N\r\n");
    file.close();
    dir.write("SCONTR1.TXT", "N\r\n-\r\n");
    EXPECT_EQ(file.open(dir.file("SCONTR1.TXT"), seen), Status::Unsettled);
}

// What happens to the receipt while it is read decides whether the read counts. Under a lease,
// a writer's open breaks it; without one, the file must still be the version decided on,
// under its name, with nothing else seen for it. A read that does not count is tried again.
TEST(LockedFile, AReadCountsOnlyWhenNothingHappenedToTheFileMeanwhile) {
    const struct {
        const char* name;
        bool leased;
        std::function<void(const std::string& path)> duringRead;
        bool untouched;  // what the folder watch says
        Status expected;
    } cases[] = {
        {"leased, nothing", true, [](const std::string&) {}, true, Status::Opened},
        {"leased, read by another", true,
         [](const std::string& path) { ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK)); }, true, Status::Opened},
        // The open waits for the lease, or with O_NONBLOCK gives up at once: either way it
        // breaks it.
        {"leased, opened for writing", true,
         [](const std::string& path) {
             EXPECT_LT(::open(path.c_str(), O_WRONLY | O_NONBLOCK), 0);
             EXPECT_EQ(errno, EWOULDBLOCK);
         },
         true, Status::Sharing},
        {"without a lease, nothing", false, [](const std::string&) {}, true, Status::Opened},
        {"without a lease, appended", false,
         [](const std::string& path) { files::append(path, "-\r\n"); }, true, Status::Unsettled},
        {"without a lease, another file renamed over it", false,
         [](const std::string& path) {
             files::writeAtomic(path + ".new", "N\r\n");
             files::rename(path + ".new", path);
         },
         true, Status::Unsettled},
        {"without a lease, removed", false, [](const std::string& path) { files::remove(path); }, true,
         Status::Unsettled},
        {"without a lease, the watch saw something", false, [](const std::string&) {}, false, Status::Unsettled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("SCONTR1.TXT");
        dir.write("SCONTR1.TXT", "N\r\n");
        const files::Identity before = *files::identityOf(path);
        files::FaultsForTests f;
        f.noLease = !c.leased;
        f.afterRead = c.duringRead;
        Faults faults(f);
        LockedFile file;
        EXPECT_EQ(file.open(path, before, [&] { return c.untouched; }), c.expected);
        EXPECT_EQ(file.isOpen(), c.expected == Status::Opened);
        if (c.expected == Status::Opened) {
            EXPECT_EQ(file.content(), "N\r\n");
        }
    }
}

// A file set aside under the one fixed name of an earlier version is found as well.
TEST(Files, AFileSetAsideByAnEarlierVersionIsFound) {
    TempDir dir;
    dir.write("SCONTR1.TXT.q2-rimozione", "vecchio");
    dir.write("SCONTR12.TXT", "altro registratore");
    EXPECT_EQ(files::setAsideFor(dir.file("SCONTR1.TXT")),
              std::vector<std::string>{dir.file("SCONTR1.TXT.q2-rimozione")});
    EXPECT_EQ(files::restoreSetAside(dir.file("SCONTR1.TXT.q2-rimozione"), dir.file("SCONTR1.TXT")),
              files::RestoreOutcome::Restored);
    EXPECT_EQ(dir.read("SCONTR1.TXT"), "vecchio");
}

TEST(Files, WriteAtomicReplacesTheWholeFile) {
    TempDir dir;
    const std::string path = dir.file("RESULT1.RES");
    files::writeAtomic(path, "VER=1.0\r\nRESULT= 1\r\nMSG=lungo messaggio\r\n");
    files::writeAtomic(path, "VER=1.0\r\nRESULT= 0\r\n");
    EXPECT_EQ(dir.read("RESULT1.RES"), "VER=1.0\r\nRESULT= 0\r\n");
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);

    expectRunError(errnum::FileNotFound, "File not found", [&] { files::writeAtomic(dir.file("no/x"), "y"); });
}

TEST(Files, ReadAppendCopyRenameRemove) {
    TempDir dir;
    const std::string a = dir.file("a.txt");
    files::append(a, "uno\r\n");
    files::append(a, "due\r\n");
    EXPECT_EQ(files::readAll(a), "uno\r\ndue\r\n");

    files::copy(a, dir.file("a.txt.err"));
    EXPECT_EQ(dir.read("a.txt.err"), "uno\r\ndue\r\n");
    files::rename(dir.file("a.txt.err"), dir.file("b.txt"));
    EXPECT_FALSE(files::exists(dir.file("a.txt.err")));
    EXPECT_TRUE(files::exists(dir.file("b.txt")));

    files::remove(a);
    EXPECT_FALSE(files::exists(a));
    expectRunError(errnum::FileNotFound, "File not found", [&] { files::remove(a); });
    expectRunError(errnum::FileNotFound, "File not found", [&] { files::readAll(a); });
    expectRunError(errnum::FileNotFound, "File not found", [&] { files::copy(a, dir.file("c")); });
    expectRunError(errnum::PathFileAccess, "Path/File access error: " + files::describeErrno(EISDIR),
                   [&] { files::readAll(dir.path()); });
}

TEST(Files, ErrnoBecomesTheRunErrorCallersReport) {
    const struct { int err; std::int32_t number; std::string description; } cases[] = {
        {ENOENT, 53, "File not found"},
        {EACCES, 70, "Permission denied"},
        {EPERM, 70, "Permission denied"},
        {ENOSPC, 75, "Path/File access error: " + std::string(std::strerror(ENOSPC))},
        {ENOTDIR, 75, "Path/File access error: " + std::string(std::strerror(ENOTDIR))},
    };
    for (const auto& c : cases)
        expectRunError(c.number, c.description, [&] { files::throwErrno(c.err, "x"); });
    EXPECT_EQ(files::describeErrno(ENOENT), std::strerror(ENOENT));
}

TEST(Files, JoinAndFolderOf) {
    EXPECT_EQ(files::join("/srv/scambio", "SCONTR1.TXT"), "/srv/scambio/SCONTR1.TXT");
    EXPECT_EQ(files::join("/srv/scambio/", "SCONTR1.TXT"), "/srv/scambio/SCONTR1.TXT");
    EXPECT_EQ(files::join("", "SCONTR1.TXT"), "SCONTR1.TXT");
    EXPECT_EQ(files::folderOf("/srv/scambio/SCONTR1.TXT"), "/srv/scambio");
    EXPECT_EQ(files::folderOf("/SCONTR1.TXT"), "/");
    EXPECT_EQ(files::folderOf("SCONTR1.TXT"), "");
}

TEST(Files, MakeFoldersCreatesTheWholePath) {
    TempDir dir;
    EXPECT_TRUE(files::makeFolders(dir.file("a/b/c")));
    EXPECT_TRUE(files::makeFolders(dir.file("a/b/c")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    dir.write("f", "");
    EXPECT_FALSE(files::makeFolders(dir.file("f")));
    EXPECT_EQ(errno, ENOTDIR);
}

}  // namespace
}  // namespace q2

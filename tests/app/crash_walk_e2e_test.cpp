// Every crash point of a receipt's life, walked instead of sampled. A life (a coffee sold
// through the real binary on the test register, model 0, with something around it: the
// till selling on while the server is down, another account's receipt, a copy-only folder, a
// full disk for the journal, the folder copied onto new inodes, a receipt refused by the check,
// the till acting while the server waits before one of its calls, or a start from what an
// earlier build left: the copy it was making of the answered coffee aside) is run once with its
// file-system calls recorded (support/fault_points.h); then once for each case of a walk:
//   - kills: the server killed right after each call (and once right before the first);
//   - failures: each call failed as on a full or a failing disk;
//   (the till looking at the folder right before the call faulted);
//   - restarts: after each kill that leaves a file aside, the restart killed after each of
//     its calls;
//   - the till's acts: before each call, the till renames its next receipt over the one
//     under the name, writes one in place or drops one while a file lies aside, the server
//     going on or killed right after that call; where the server meets what the till did (a
//     receipt of the till's caught by the move aside, say), killed right after each call up to
//     its next journal record and right after each later record; and so before each call of
//     such a restart;
//   - an earlier build's copy: the start killed after each of its calls, the till acting
//     before each;
//   - power cuts (the plain coffee): the power cut right after each call, what was not synced
//     taken back, the till's last look right before the call or right after it; and after each
//     cut that leaves a file aside, the restart cut so at each of its calls.
// Each time the server is then started again plainly and the till goes on with its next
// receipt, and what the till and the register saw must hold:
//   - each sale printed at most once (nobody at the server, so no operator's No);
//   - no RESULT= 0 for a sale whose receipt was not printed whole;
//   - every receipt answered, and no answer changed once the till has read it;
//   - no answer written while the till waits for none;
// and each faulted run faulted the call its recording numbered (its own log says so); without
// a fault (the till acting at most) a sale of bytes of its own is printed once and answered
// RESULT= 0.
// A kill right after a sync leaves what a kill right after the call before it leaves, and the
// print roll's opens what the write before them leaves: those are not walked again. The
// walks run as several tests (a life and a walk, or a part of it) side by side; the pairs of
// kills, the power cuts of the other lives and the kills at every call after the till's acts
// run in scripts/crash-pairs.sh.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/execution_journal.h"
#include "platform/files.h"
#include "support/accounts.h"
#include "support/fault_points.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::Account;
using q2::test::CountedCall;
using q2::test::FaultPoint;
using q2::test::FaultPoints;
using q2::test::kAbsent;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;

// How long a step may take before the walk gives up on it; the waits end as soon as the
// step is seen, the margin is for a loaded machine running sanitizer builds.
constexpr auto kPatience = 60s;

const char* const kRoll = "prog/ANTEPRIMA.TXT";
// The close of a document on the test register's roll.
const char* const kClose = "RT 25IAT123456";
// The calls the walk counts: the server's own log is left out (a kill at its lines leaves
// what a kill at the call before leaves).
const char* const kCounted = "!QUILMERA2.LOG";

struct Sale {
    std::string article;
    std::string bytes;
};
Sale sale(const std::string& article) { return {article, "N\r\nR,1,1.00," + article + ",R1\r\nT,0,CONTANTE\r\n-\r\n"}; }

// What the till does at a numbered call of the server's (the server waits meanwhile), the
// till's second sale held until then.
enum class TillAct {
    None,
    RenamesOver,      // renames its next receipt over the one under the name (its answer read)
    WritesInPlace,    // creates its next receipt empty under the free name, writes it a look later
    DropsWhileAside,  // drops its next receipt under the free name while a file lies aside
};

// What an earlier build left of the copy it made of a file aside under the receipt's name
// (on a folder that can only copy it put a file aside back that way), killed as it made it.
enum class EarlierCopy {
    None,
    CutShort,  // created and recorded "copia riportata", not a byte in it yet
    Whole,     // its bytes and times written, the file aside not yet removed
};

struct Life {
    const char* name;
    bool sellsWhileDown = false;        // the till sells the same coffee again while the server is down
    bool anotherAccount = false;        // the server and the till run as two accounts
    bool copyOnly = false;              // the folders on a file system that can only copy
    bool fullJournalAtRestart = false;  // the restart's first journal append meets a full disk
    bool copiedOntoNewInodes = false;   // the exchange folder copied (cp -a) between the runs
    bool refusedFirst = false;          // the first receipt is refused (no payment line): never printed
    bool inPlace = false;               // the till writes its receipts in place (create empty, then write)
    TillAct act = TillAct::None;        // what the till does at a call of the server's
    bool anotherSaleNext = false;       // the till's sale for its act is another (a cappuccino)
    // Killed once it has set the answered coffee aside, the server is started by an earlier build
    // that copies it back under the name and is killed there: what the walked start begins from.
    EarlierCopy earlierCopy = EarlierCopy::None;
};

const Life kLives[] = {
    {.name = "APlainCoffee"},
    {.name = "TheSameCoffeeDroppedWhileTheServerIsDown", .sellsWhileDown = true},
    {.name = "AnotherAccountsReceipt", .anotherAccount = true},
    {.name = "ACopyOnlyFolder", .sellsWhileDown = true, .copyOnly = true},
    {.name = "AJournalAppendFailingOnAFullDisk", .sellsWhileDown = true, .fullJournalAtRestart = true},
    {.name = "TheFolderCopiedOntoNewInodes", .sellsWhileDown = true, .copiedOntoNewInodes = true},
    {.name = "ARefusedReceipt", .sellsWhileDown = true, .refusedFirst = true},
    {.name = "TheTillRenamingItsNextOverTheAnsweredOne", .act = TillAct::RenamesOver},
    {.name = "TheTillWritingInPlace", .sellsWhileDown = true, .inPlace = true, .act = TillAct::WritesInPlace},
    {.name = "TheTillDroppingWhileAFileLiesAside", .act = TillAct::DropsWhileAside},
    {.name = "TheTillRenamingItsNextOverACopyPutBack", .copyOnly = true, .act = TillAct::RenamesOver},
    {.name = "TheTillRenamingAnotherSaleOverTheAnsweredOne", .act = TillAct::RenamesOver, .anotherSaleNext = true},
    {.name = "ACopyAnEarlierBuildCutShort",
     .copyOnly = true,
     .act = TillAct::DropsWhileAside,
     .earlierCopy = EarlierCopy::CutShort},
    {.name = "AWholeCopyAnEarlierBuildLeft",
     .copyOnly = true,
     .act = TillAct::RenamesOver,
     .earlierCopy = EarlierCopy::Whole},
};

const Life& lifeNamed(const std::string& name) {
    return *std::find_if(std::begin(kLives), std::end(kLives), [&](const Life& l) { return l.name == name; });
}

enum class Walk {
    Kills,          // the first run killed right after each of its calls (and before the first)
    Failures,       // each call of the first run failed with ENOSPC, and with EIO
    Restarts,       // after each kill that leaves a file aside, the restart killed at each of its calls
    Acts,            // the till acting before each call of the first run, the server going on or killed there
    ActsInRestarts,  // after each kill that leaves a file aside, the till acting before each call of the restart
    PowerCuts,       // the power cut right after each call of the first run, what was not synced lost
    PowerCutsInRestarts  // after each cut that leaves a file aside, the restart's power cut at each of its calls
};

// The till of README's step 1: drops a receipt when the name is free, takes its answer the
// moment it is whole, and drops the next once the server has removed the receipt; at a call
// of the server's it may act as a life says (act). What it sees wrong is noted in `problems`.
class Till {
public:
    // `copiedFolder`: the exchange folder is copied onto new inodes while the server is down.
    // `inPlace`: it writes its receipts under their name (created empty, written a look later).
    Till(const TempDir& dir, std::optional<Account> account, bool copiedFolder = false, bool inPlace = false)
        : dir_(dir), account_(account), copiedFolder_(copiedFolder), inPlace_(inPlace) {}
    ~Till() {
        if (writing_) ::close(writing_->fd);
    }

    void sell(const Sale& s) { queued_.push_back(s); }
    bool idle() const { return !waiting_ && queued_.empty() && !writing_; }
    bool droppedAny() const { return dropped_ > 0; }
    bool owesNothing() const { return !waiting_ && !writing_; }
    bool hasItsAnswer() const { return waiting_ && waiting_->answer && !writing_; }

    // One look at the exchange folder; `mayDrop`: the till may drop its next receipt.
    void look(bool mayDrop) {
        const std::string answer = readOr(dir_, "exchange/RESULT1.RES");
        if (answer != kAbsent && answer.ends_with("\r\n")) {
            if (waiting_ && !waiting_->answer) {
                waiting_->answer = answer;
            } else if (waiting_) {
                // The folder copied after the answer, before the removal: nothing proves the
                // file under the name is the receipt answered (the till may have deleted it and
                // written the same bytes again), so it is asked about, and without an operator
                // answered with the question; the server removes that answer itself before it
                // frees the name. What the README promises for a file nothing proves.
                const bool asked = copiedFolder_ && answer.find("RESULT= 1\r\nMSG=Risulta uno scontrino pendente. Uno "
                                                                 "scontrino con lo stesso contenuto") != std::string::npos;
                if (answer != *waiting_->answer && !asked)
                    problems.push_back("the answer to " + waiting_->sale.article + " changed from " +
                                       oneLine(*waiting_->answer) + " to " + oneLine(answer));
            } else {
                problems.push_back("an answer while the till waits for none: " + oneLine(answer));
            }
            asTill([&] { std::filesystem::remove(dir_.file("exchange/RESULT1.RES")); });
        }
        if (waiting_ && waiting_->answer && !dir_.exists("exchange/SCONTR1.TXT")) {
            answered.emplace_back(waiting_->sale, *waiting_->answer);
            waiting_.reset();
        }
        if (!waiting_ && !queued_.empty() && mayDrop && !dir_.exists("exchange/SCONTR1.TXT") &&
            !dir_.exists("exchange/RESULT1.RES"))
            dropNext(inPlace_);
    }

    // What the till does while the server waits before one of its calls. Only with its last
    // answer read (or none owed) and a sale to drop; each act where it can happen: over a
    // file under the name, or under a free name (a file aside for the third).
    void act(TillAct what) {
        look(false);
        if (what == TillAct::None) return;
        if ((waiting_ && !waiting_->answer) || queued_.empty() || writing_ || dir_.exists("exchange/RESULT1.RES"))
            return;
        const bool taken = dir_.exists("exchange/SCONTR1.TXT");
        bool aside = false;
        for (const auto& e : std::filesystem::directory_iterator(dir_.file("exchange")))
            aside = aside || e.path().filename().string().starts_with("SCONTR1.TXT.q2-rimozione");
        const bool now = what == TillAct::RenamesOver ? taken : !taken && (what != TillAct::DropsWhileAside || aside);
        if (!now) return;
        if (waiting_) answered.emplace_back(waiting_->sale, *waiting_->answer);
        waiting_.reset();
        dropNext(what == TillAct::WritesInPlace);
        ++acts;
    }

    // A receipt created in place gets its bytes now, and is closed.
    void finishWriting() {
        if (!writing_) return;
        const std::string& bytes = writing_->bytes;
        if (::write(writing_->fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            problems.push_back("the till could not write its receipt in place");
        ::close(writing_->fd);
        writing_.reset();
    }

    // What is still open: the sale waited for and those not dropped yet.
    std::string open() const {
        std::string text;
        if (waiting_) text += waiting_->sale.article + (waiting_->answer ? " (answered, not removed)" : " (no answer)");
        for (const Sale& s : queued_) text += " " + s.article + " (not dropped)";
        return text;
    }

    std::vector<std::pair<Sale, std::string>> answered;
    std::vector<std::string> problems;
    int acts = 0;

private:
    static std::string oneLine(std::string text) {
        for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
            text.replace(at, 2, " | ");
        return "\"" + text + "\"";
    }
    void asTill(const std::function<void()>& work) {
        if (account_) {
            q2::test::runAs(*account_, work);
        } else {
            work();
        }
    }
    // Renamed under the name from a name beside it, or created there empty (its bytes come
    // with finishWriting).
    void dropNext(bool inPlace) {
        const Sale next = queued_.front();
        queued_.pop_front();
        ++dropped_;
        if (inPlace) {
            const int fd = ::open(dir_.file("exchange/SCONTR1.TXT").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                problems.push_back("the till could not create its receipt in place");
                return;
            }
            writing_ = Writing{fd, next.bytes};
        } else {
            asTill([&] { q2::test::drop(dir_, next.bytes); });
        }
        waiting_ = Waiting{next, std::nullopt};
    }

    struct Waiting {
        Sale sale;
        std::optional<std::string> answer;
    };
    struct Writing {
        int fd;
        std::string bytes;
    };
    const TempDir& dir_;
    std::optional<Account> account_;
    bool copiedFolder_;
    bool inPlace_;
    std::optional<Waiting> waiting_;
    std::optional<Writing> writing_;
    std::deque<Sale> queued_;
    int dropped_ = 0;
};

// A server run as the walk watches it: whether it polls, whether it has ended.
class Run {
public:
    Run(const TempDir& dir, std::vector<std::string> environment, std::optional<Account> account)
        : dir_(dir), server_(QUILMERA2_BINARY, dir, {}, {.environment = std::move(environment), .account = account}) {}
    bool ended() {
        if (!status_) {
            const int code = server_.wait(0ms);
            if (code != -1) status_ = code;
        }
        return status_.has_value();
    }
    // Waiting for a receipt, all else done: its output's last line says so.
    bool polling() const {
        const std::string out = readOr(dir_, "stdout.txt");
        return out.ends_with("attesa scontrino...\n");
    }
    // Polling with nothing of its own left in the exchange folder: no receipt under the name,
    // none set aside (a file set aside is run, asked about or removed where it lies at a later look).
    // `answeredMayStay`: the till's answered receipt may stay under the name (a removal that
    // failed leaves it there, "non eliminato", for the restart to remove).
    bool settled(bool answeredMayStay = false) const {
        if (!polling() || (!answeredMayStay && dir_.exists("exchange/SCONTR1.TXT"))) return false;
        for (const auto& e : std::filesystem::directory_iterator(dir_.file("exchange")))
            if (e.path().filename().string().starts_with("SCONTR1.TXT.q2-rimozione")) return false;
        return true;
    }
    // A removal that failed: the server asks for the file to be removed and the server
    // restarted, and goes on (the question answered as nobody is there).
    bool askedForARestart() const {
        const std::string out = readOr(dir_, "stdout.txt");
        const auto asked = out.rfind("MANUALMENTE E RIAVVIARE IL SERVER");
        return asked != std::string::npos && out.find("-> Si (risposta automatica)", asked) != std::string::npos;
    }
    // Stopped as a service manager stops it, unless it has ended: its exit status.
    int stop() {
        if (!ended()) {
            server_.stop();
            const int code = server_.wait(kPatience);
            if (code != -1) status_ = code;
        }
        return status_.value_or(-1);
    }

private:
    const TempDir& dir_;
    ServerProcess server_;
    std::optional<int> status_;
};

// How often each article stands on the roll: in any document, and in a closed one.
struct Printed {
    int any = 0;
    int closed = 0;
};
std::map<std::string, Printed> printedOn(const TempDir& dir, const std::vector<std::string>& articles) {
    const std::string roll = readOr(dir, kRoll);
    std::map<std::string, Printed> printed;
    std::size_t from = 0;
    for (;;) {
        const std::size_t close = roll.find(kClose, from);
        const std::string document = roll.substr(from, close == std::string::npos ? std::string::npos : close - from);
        for (const std::string& a : articles) {
            if (document.find(a) == std::string::npos) continue;
            ++printed[a].any;
            if (close != std::string::npos) ++printed[a].closed;
        }
        if (close == std::string::npos) break;
        from = close + std::strlen(kClose);
    }
    return printed;
}

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A full disk for the journal file itself (not the copy that replaces it whole), once.
const FaultPoint kJournalAppendWithoutRoom{.only = "write,/ESECUZIONI1.TXT", .at = "1", .fault = "enospc"};

// What an earlier build did with the server's answered receipt lying aside, as it wrote it, on a
// folder that can only copy: recorded it "riportato" (the file aside, begun now, its answer's
// result), created its copy under the receipt's name exclusively with the file aside's mode,
// recorded that copy "copia riportata" before a byte went into it, then (whole) wrote its
// bytes, synced it and gave it the file aside's times; killed before it removed the file aside.
// Returns what kept it from doing so.
std::optional<std::string> copyAsAnEarlierBuild(const TempDir& dir, EarlierCopy copy) {
    using Entry = q2::ExecutionJournal::Entry;
    q2::ExecutionJournal journal(dir.file("prog"), 1);
    std::optional<Entry> answered;
    for (const Entry& e : journal.entries())
        if (e.state == q2::ExecutionJournal::State::Done) answered = e;
    if (!answered) return "no answered receipt in the journal";
    const std::vector<std::string> aside = q2::files::setAsideFor(answered->path);
    if (aside.size() != 1) return std::to_string(aside.size()) + " files aside where one was to be copied";
    struct stat st {};
    std::string bytes;
    const auto id = q2::files::identityOf(aside[0]);
    if (!id || ::stat(aside[0].c_str(), &st) != 0 || !q2::files::tryReadAll(aside[0], bytes))
        return "the file aside could not be read";
    Entry back = *answered;
    back.state = q2::ExecutionJournal::State::KnownAside;
    back.receipt = q2::ExecutionJournal::Receipt::of(bytes);
    back.modifiedNs = id->modifiedNs;
    back.fileSystem = id->fileSystem;
    back.inode = static_cast<std::uint64_t>(id->inode);
    back.bornNs = id->bornNs;
    back.begunNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    back.message = aside[0];
    journal.record(back);
    const int fd = ::open(answered->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (fd < 0) return "the copy could not be created under the name";
    const auto made = q2::files::identityOf(answered->path);
    if (!made) {
        ::close(fd);
        return "the copy created under the name is not there";
    }
    Entry itsCopy = back;
    itsCopy.state = q2::ExecutionJournal::State::Copied;
    itsCopy.fileSystem = made->fileSystem;
    itsCopy.inode = static_cast<std::uint64_t>(made->inode);
    itsCopy.bornNs = made->bornNs;
    journal.record(itsCopy);
    bool written = true;
    if (copy == EarlierCopy::Whole) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0 &&
                  ::futimens(fd, times) == 0;
    }
    ::close(fd);
    if (!written) return std::string("the copy could not be written");
    return std::nullopt;
}

// What befalls one run of a life: a fault point (none: its calls are only counted), and the
// call before which the till acts (0: none; a power cut: the call cut).
struct RunFault {
    RunFault(std::nullopt_t) {}
    RunFault(const FaultPoint& p) : point(p) {}
    RunFault(std::optional<FaultPoint> p, long act) : point(std::move(p)), actAt(act) {}
    std::optional<FaultPoint> point;
    long actAt = 0;
    // Whether the fault may stop the server's removal and ask a person to remove the receipt
    // and restart it (a failure of a hidden second name may not: the removal goes on without).
    bool mayAskForARestart = true;
    // The call after which the power is cut (0: none).
    long cutAt() const { return point && point->fault.starts_with("power-cut") ? std::stol(point->at) : 0; }
    long pausedAt() const { return actAt > 0 ? actAt : cutAt(); }
};

// One life: a run for each of `faulted`, then a plain one. The first run sells a coffee (and
// holds a second where the till acts); while the server is down the till may sell another;
// the plain run sells a brioche. The full disk of a life comes with the first run after the
// first. `logs`: where each run's calls are recorded (empty: not recorded). Returns what went
// wrong (nothing: the life held).
std::vector<std::string> live(const Life& life, const std::vector<RunFault>& faulted,
                              const std::vector<std::string>& logs = {}) {
    std::vector<std::string> wrong;
    // No fault at all: no run faulted, nothing befalling the folder or the journal.
    const bool withoutAFault =
        !life.fullJournalAtRestart && !life.copiedOntoNewInodes && life.earlierCopy == EarlierCopy::None &&
        std::all_of(faulted.begin(), faulted.end(), [](const RunFault& r) { return !r.point || r.point->at.empty(); });
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini",
              "[CONFIG]\r\nMODEL=0\r\nCOMPORT=0\r\nID=1\r\nPATH=" + dir.file("exchange") + "\r\nLOG=Y\r\n");
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\n");
    std::optional<Account> server, till;
    if (life.anotherAccount) {
        std::string why;
        const auto accounts = q2::test::twoAccounts(&why);
        if (!accounts) {
            wrong.push_back("skipped: " + why);
            return wrong;
        }
        server = accounts->server;
        till = accounts->till;
        ::chmod(dir.path().c_str(), 0755);
        q2::test::giveTo(dir.file("prog"), *server, 0755);
        q2::test::giveTo(dir.file("config"), *server, 0755);
        q2::test::giveTo(dir.file("exchange"), *server, 02770);
    }
    const auto why = [&](const std::string& what) {
        return what + "\n--- log:\n" + readOr(dir, "prog/QUILMERA2.LOG") + "--- output:\n" + readOr(dir, "stdout.txt");
    };
    const q2::test::Pause pause(dir.file("pause"));
    // The environment of run `i` (the plain run: i == faulted.size()).
    const auto environment = [&](std::size_t i) -> std::vector<std::string> {
        const bool plain = i == faulted.size();
        const bool fullJournal = life.fullJournalAtRestart && i == 1;
        if (plain && !life.copyOnly && !fullJournal) return {};
        FaultPoints points{.under = q2::test::serverFolders(dir.path()),
                           .copyOnly = life.copyOnly,
                           .libraries = life.anotherAccount ? dir.file("bin") : ""};
        points.points.push_back(plain ? FaultPoint{.only = kCounted}
                                      : faulted[i].point.value_or(FaultPoint{.only = kCounted}));
        if (fullJournal) points.points.push_back(kJournalAppendWithoutRoom);
        if (!plain && faulted[i].pausedAt() > 0) {
            points.pauseAt = std::to_string(faulted[i].pausedAt());
            points.pauseFile = dir.file("pause");
        }
        if (!plain && i < logs.size() && !logs[i].empty()) {
            // Written by the server, whichever account it runs as.
            points.log = dir.file("calls" + std::to_string(i) + ".log");
            dir.write("calls" + std::to_string(i) + ".log", "");
            ::chmod(points.log.c_str(), 0666);
        }
        return points.environment();
    };
    Till tillSide(dir, till, life.copiedOntoNewInodes, life.inPlace);
    const Sale coffee = sale("CAFFE");
    const Sale brioche = sale("BRIOCHE");
    const Sale cappuccino = sale("CAPPUCCINO");
    // Refused by the check: answered RESULT= 1 and never sent, whatever happens to it.
    const Sale water{"ACQUA", "N\r\nR,1,2.50,ACQUA,R1\r\n-\r\n"};
    const Sale first = life.refusedFirst ? water : coffee;
    std::vector<Sale> sold = {first};
    tillSide.sell(first);
    if (life.act != TillAct::None) {
        // The same coffee again, for the till's act (or another sale).
        const Sale next = life.anotherSaleNext ? cappuccino : coffee;
        sold.push_back(next);
        tillSide.sell(next);
    }
    for (std::size_t i = 0; i < faulted.size(); ++i) {
        {
            Run run(dir, environment(i), server);
            // A power cut is one moment for the till: its last look is the one right before the
            // call cut (and, for a cut looked at, the one right after the call), never one
            // while the cut takes back what was not synced.
            const long cutAt = faulted[i].cutAt();
            bool cut = false;
            // In a faulted run the till drops nothing but its first receipt (and what it drops
            // where it acts), so that each run's calls are those the recording numbered.
            // `looks`: the till looks at the folder too (in the first run, only once the server polls).
            const auto step = [&](bool looks) {
                if (run.polling() || run.ended()) tillSide.finishWriting();
                if (const long at = pause.at(); at > 0) {
                    tillSide.act(life.act);
                    pause.resume();
                    cut = cut || at == cutAt;
                }
                if (looks && !cut) tillSide.look(!tillSide.droppedAny());
            };
            // Meanwhile the till takes the answers it waits for; the server waits for it to.
            q2::test::waitUntil(
                [&] {
                    step(i > 0);
                    return run.polling() || run.ended();
                },
                kPatience);
            const bool done = q2::test::waitUntil(
                [&] {
                    step(true);
                    // Dropping nothing more here, the till is done once it owes nothing, or
                    // has its answer while the server polls with that receipt left, or asks
                    // for a restart to remove it.
                    return (tillSide.owesNothing() && run.settled()) ||
                           (tillSide.hasItsAnswer() && run.settled(true)) ||
                           ((tillSide.owesNothing() || tillSide.hasItsAnswer()) && run.askedForARestart()) ||
                           run.ended();
                },
                kPatience);
            if (!done)
                wrong.push_back(why("run " + std::to_string(i + 1) + " neither ended nor settled: " + tillSide.open()));
            if (!faulted[i].mayAskForARestart && run.askedForARestart())
                wrong.push_back(why("run " + std::to_string(i + 1) + " asked for the receipt's removal by hand"));
            const int status = run.stop();
            if (status != 0 && status != 128 + SIGKILL)
                wrong.push_back(why("run " + std::to_string(i + 1) + " ended with " + std::to_string(status)));
        }
        if (life.earlierCopy != EarlierCopy::None && i == 0 && faulted.size() > 1) {
            if (const auto failed = copyAsAnEarlierBuild(dir, life.earlierCopy))
                wrong.push_back(why("the earlier build's copy: " + *failed));
        }
        if (i < logs.size() && !logs[i].empty() && dir.exists("calls" + std::to_string(i) + ".log"))
            std::filesystem::copy_file(dir.file("calls" + std::to_string(i) + ".log"), logs[i],
                                       std::filesystem::copy_options::overwrite_existing);
        // The server down: the till takes what is there, and sells on where the name is free
        // (one writing in place: right before the last restart, its receipt still empty when
        // that one starts).
        const bool last = i + 1 == faulted.size();
        if (life.sellsWhileDown && (life.inPlace ? last : i == 0)) {
            sold.push_back(coffee);
            tillSide.sell(coffee);
        }
        // A till that acts at the server's calls holds its second sale through the faulted runs
        // (but the one writing in place, while the last restart is down).
        tillSide.look(life.act == TillAct::None ? i == 0 : life.inPlace && last);
        if (life.copiedOntoNewInodes && i == 0) {
            const std::string folder = dir.file("exchange");
            if (!shell("cp -a " + folder + " " + folder + ".copia && rm -rf " + folder + " && mv " + folder +
                       ".copia " + folder))
                wrong.push_back("the exchange folder could not be copied");
        }
    }
    {
        Run plain(dir, environment(faulted.size()), server);
        const auto started = [&] {
            if (plain.polling() || plain.ended()) tillSide.finishWriting();
            tillSide.look(true);
            return plain.polling() || plain.ended();
        };
        if (!q2::test::waitUntil(started, kPatience) || plain.ended())
            wrong.push_back(why("the restart does not poll"));
        sold.push_back(brioche);
        tillSide.sell(brioche);
        const bool done = q2::test::waitUntil(
            [&] {
                tillSide.finishWriting();
                tillSide.look(true);
                return (tillSide.idle() && plain.settled()) || plain.ended();
            },
            kPatience);
        if (!done || !tillSide.idle())
            wrong.push_back(why(!tillSide.idle() ? "not every receipt answered: " + tillSide.open()
                                                 : std::string("the restart never settled")));
        // A look more: nothing comes while the till waits for nothing.
        tillSide.look(false);
        const int status = plain.stop();
        if (status != 0) wrong.push_back(why("the restart ended with " + std::to_string(status)));
    }
    tillSide.look(false);
    for (const std::string& p : tillSide.problems) wrong.push_back(why(p));

    std::map<std::string, int> sales, done;
    for (const Sale& s : sold) ++sales[s.article];
    for (const auto& [s, answer] : tillSide.answered)
        if (answer.find("RESULT= 0\r\n") != std::string::npos) ++done[s.article];
    const auto printed = printedOn(dir, {coffee.article, brioche.article, water.article, cappuccino.article});
    for (const auto& [article, count] : sales) {
        const Printed p = printed.count(article) ? printed.at(article) : Printed{};
        if (p.any > (article == water.article ? 0 : count))
            wrong.push_back(why(article + " printed " + std::to_string(p.any) + " times for " + std::to_string(count) +
                                " sale(s)"));
        if (done[article] > p.closed)
            wrong.push_back(why(article + " answered RESULT= 0 " + std::to_string(done[article]) + " times, printed " +
                                std::to_string(p.closed)));
        // Without a fault (the till acting at most), a sale whose bytes are its own is printed
        // once and answered RESULT= 0 (the same bytes as a sale printed may be asked about).
        if (withoutAFault && article != water.article && count == 1 && (p.closed != 1 || done[article] != 1))
            wrong.push_back(why("without a fault, " + article + " printed " + std::to_string(p.closed) +
                                " times and answered RESULT= 0 " + std::to_string(done[article]) + " times for " +
                                std::to_string(count) + " sale(s)"));
    }
    return wrong;
}

// The fault points a walk visits, from the calls a life made.
std::vector<FaultPoint> pointsOf(const std::vector<CountedCall>& calls, Walk walk) {
    std::vector<FaultPoint> points;
    const auto at = [](long n, const char* fault) {
        return FaultPoint{.only = kCounted, .at = std::to_string(n), .fault = fault};
    };
    for (const CountedCall& c : calls) {
        const bool roll = c.path.ends_with("/ANTEPRIMA.TXT");
        if (walk == Walk::Failures) {
            // The register's own roll is no file of the server's: it is not failed.
            if (roll) continue;
            points.push_back(at(c.number, "enospc"));
            points.push_back(at(c.number, "eio"));
        } else {
            if (c.number == 1) points.push_back(at(1, "kill-before"));
            if (c.kind == "sync" || (roll && (c.kind == "create" || c.kind == "open"))) continue;
            points.push_back(at(c.number, "kill-after"));
        }
    }
    return points;
}

// The calls a power cut counts and takes back: not the register's roll, which the register
// keeps on paper whatever befalls the server's machine.
const char* const kCountedForPowerCuts = "!QUILMERA2.LOG,!ANTEPRIMA.TXT";

// The two moments of a power cut for the till: its last look right before the call cut
// ("power-cut"), or right after it, at what the call left before the cut takes back what was
// not synced ("power-cut-looked": the machine went on a moment before it lost its power).
const char* const kPowerCuts[] = {"power-cut", "power-cut-looked"};

// Each call of a run: the power cut right after it (right after a sync too: what the sync
// made durable differs from what the call before it left).
std::vector<FaultPoint> powerCutsOf(const std::vector<CountedCall>& calls, const char* cut) {
    std::vector<FaultPoint> points;
    for (const CountedCall& c : calls)
        points.push_back(FaultPoint{.only = kCountedForPowerCuts, .at = std::to_string(c.number), .fault = cut});
    return points;
}

bool setsAside(const CountedCall& c) { return c.kind == "rename" && c.to.find(".q2-rimozione") != std::string::npos; }
bool namesAside(const CountedCall& c) {
    return c.path.find(".q2-rimozione") != std::string::npos || c.to.find(".q2-rimozione") != std::string::npos;
}
// The hidden second name a removal gives the receipt (a hard link) before it records it gone.
bool hiddenName(const std::string& path) { return path.substr(path.rfind('/') + 1).starts_with("."); }
bool givesItsHiddenName(const CountedCall& c) { return c.kind == "link" && namesAside(c) && hiddenName(c.to); }

// The first kills after which a file lies aside (from its hidden second name, or the rename
// aside, until it is removed or put back), and the kill right before the rename aside, the
// removal recorded and not made.
std::vector<FaultPoint> killsLeavingAFileAside(const std::vector<CountedCall>& calls) {
    std::vector<FaultPoint> points;
    bool aside = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const CountedCall& c = calls[i];
        if (setsAside(c) || givesItsHiddenName(c)) aside = true;
        const bool recordedBefore = i + 1 < calls.size() && setsAside(calls[i + 1]) && c.path.ends_with(".TXT") &&
                                    c.kind == "write";
        if (namesAside(c) && !setsAside(c) && !hiddenName(c.path) && (c.kind == "unlink" || c.kind == "rename"))
            aside = false;
        if ((aside || recordedBefore) && c.kind != "sync" && !c.path.ends_with("/ANTEPRIMA.TXT"))
            points.push_back(FaultPoint{.only = kCounted, .at = std::to_string(c.number), .fault = "kill-after"});
    }
    return points;
}

bool recordsInTheJournal(const CountedCall& c) {
    return (c.kind == "write" || c.kind == "rename") &&
           (c.path.ends_with("/ESECUZIONI1.TXT") || c.to.ends_with("/ESECUZIONI1.TXT"));
}

// The kills right after call `from` and each call after it up to and including the next
// journal record (after `from`, a sync or the register's roll leaves what the call before it
// leaves).
std::vector<FaultPoint> killsUpToTheNextRecord(const std::vector<CountedCall>& calls, long from) {
    std::vector<FaultPoint> points;
    for (const CountedCall& c : calls) {
        if (c.number < from) continue;
        if (c.number == from || (c.kind != "sync" && !c.path.ends_with("/ANTEPRIMA.TXT")))
            points.push_back(FaultPoint{.only = kCounted, .at = std::to_string(c.number), .fault = "kill-after"});
        if (recordsInTheJournal(c)) break;
    }
    return points;
}

bool onTheRoll(const std::vector<CountedCall>& calls, const FaultPoint& p) {
    const long n = std::stol(p.at);
    return n >= 1 && static_cast<std::size_t>(n) <= calls.size() && calls[n - 1].path.ends_with("/ANTEPRIMA.TXT");
}

// How a fault point reads in a failure: its fault and the call.
std::string described(const FaultPoint& p, const std::vector<CountedCall>& calls) {
    const long n = std::stol(p.at);
    std::string text = p.fault + " at call " + p.at;
    if (n >= 1 && static_cast<std::size_t>(n) <= calls.size()) {
        const CountedCall& c = calls[n - 1];
        text += " (" + c.kind + " " + c.path + (c.to.empty() ? "" : " -> " + c.to) + ")";
    }
    return text;
}

// A faulted run that faulted another call than the one its recording numbered walks nothing
// it claims to: what the run's own log says of its faulted call, against the recording.
std::optional<std::string> faultedOtherThanRecorded(const FaultPoint& p, const std::vector<CountedCall>& recorded,
                                                    const std::string& log) {
    const long n = std::stol(p.at);
    if (n < 1 || static_cast<std::size_t>(n) > recorded.size()) return "call " + p.at + " was never recorded";
    const auto calls = q2::test::countedCalls(log);
    const auto faulted = std::find_if(calls.begin(), calls.end(), [&](const CountedCall& c) { return c.number == n; });
    const std::string expected = q2::test::callShape(recorded[n - 1]);
    if (faulted == calls.end()) return "the run never reached call " + p.at + ", recorded as " + expected;
    if (q2::test::callShape(*faulted) != expected)
        return "call " + p.at + " of the run was " + q2::test::callShape(*faulted) + ", recorded as " + expected;
    if ((p.fault == "enospc" || p.fault == "eio") && faulted->result != (p.fault == "enospc" ? ENOSPC : EIO))
        return "call " + p.at + " was not failed with " + p.fault;
    return std::nullopt;
}

// A life with the runs `faulted`, and each faulted run's faulted call checked against the
// recording of that run (`recorded[i]`).
std::vector<std::string> liveChecked(const Life& life, const std::vector<RunFault>& faulted,
                                     const std::vector<const std::vector<CountedCall>*>& recorded) {
    TempDir logs;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < faulted.size(); ++i) paths.push_back(logs.file("run" + std::to_string(i) + ".log"));
    std::vector<std::string> wrong = live(life, faulted, paths);
    for (std::size_t i = 0; i < faulted.size() && i < recorded.size(); ++i) {
        const auto& p = faulted[i].point;
        if (!p || p->at.empty() || !recorded[i]) continue;
        if (const auto other = faultedOtherThanRecorded(*p, *recorded[i], paths[i]))
            wrong.push_back("run " + std::to_string(i + 1) + ": " + *other);
    }
    return wrong;
}

// Reports the failures of one case: the first ones in full, the rest by their first fault.
void report(const std::string& what, const std::vector<std::string>& wrong, int& failed) {
    if (wrong.empty()) return;
    ++failed;
    std::string text = what + ", Q2_FAULT_ONLY=" + kCounted + "\n";
    for (const std::string& w : wrong) {
        text += "  " + (failed <= 3 ? w : w.substr(0, w.find('\n'))) + "\n";
        if (failed > 3) break;
    }
    ADD_FAILURE() << text;
}

long long secondsSince(std::chrono::steady_clock::time_point began) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
}

// A life's calls, recorded in a run without a fault (the till holding its second sale).
std::vector<CountedCall> recordedCalls(const Life& life, const std::vector<RunFault>& runs, std::size_t run,
                                       std::vector<std::string>* wrong = nullptr) {
    TempDir record;
    std::vector<std::string> logs(runs.size());
    logs[run] = record.file("calls.log");
    const auto w = live(life, runs, logs);
    if (wrong) *wrong = w;
    return q2::test::countedCalls(logs[run]);
}

// Whether no restart before made the calls of `restart` (by their shape), which `seen` keeps.
bool firstOfItsShape(std::vector<std::vector<std::string>>& seen, const std::vector<CountedCall>& restart) {
    std::vector<std::string> shape;
    for (const CountedCall& c : restart) shape.push_back(q2::test::callShape(c));
    if (std::find(seen.begin(), seen.end(), shape) != seen.end()) return false;
    seen.push_back(std::move(shape));
    return true;
}

// The restarts after the first kills that leave a file aside, one for each thing the restart
// does (two kills whose restarts make the same calls leave the same to walk): each first kill
// with its restart's calls.
std::vector<std::pair<FaultPoint, std::vector<CountedCall>>> distinctRestarts(const Life& life,
                                                                             const std::vector<CountedCall>& calls) {
    std::vector<std::pair<FaultPoint, std::vector<CountedCall>>> restarts;
    std::vector<std::vector<std::string>> seen;
    for (const FaultPoint& first : killsLeavingAFileAside(calls)) {
        // An earlier build's copy is made of the file the move aside left, at once.
        if (life.earlierCopy != EarlierCopy::None && !setsAside(calls[std::stol(first.at) - 1])) continue;
        const auto restart = recordedCalls(life, {first, std::nullopt}, 1);
        if (!firstOfItsShape(seen, restart)) continue;
        restarts.emplace_back(first, restart);
    }
    return restarts;
}

// The restarts after the first run's power cuts (`cut`: the till's moment) that leave a file
// aside, one for each thing the restart does: each first cut with its restart's calls, as the
// power cuts count them.
std::vector<std::pair<FaultPoint, std::vector<CountedCall>>> distinctRestartsAfterCuts(
    const Life& life, const std::vector<CountedCall>& cutCalls, const char* cut) {
    std::vector<std::pair<FaultPoint, std::vector<CountedCall>>> restarts;
    std::vector<std::vector<std::string>> seen;
    for (FaultPoint first : killsLeavingAFileAside(cutCalls)) {
        first.only = kCountedForPowerCuts;
        first.fault = cut;
        const auto restart = recordedCalls(life, {first, FaultPoint{.only = kCountedForPowerCuts}}, 1);
        if (!firstOfItsShape(seen, restart)) continue;
        restarts.emplace_back(first, restart);
    }
    return restarts;
}

// Whether the server met what the till did before call `at` (`acted`: the calls it then made)
// before its next journal record: its calls from there up to that record are others than
// those of the life without the act (`calls`).
bool metTheAct(const std::vector<CountedCall>& calls, const std::vector<CountedCall>& acted, long at) {
    const auto numbered = [&](const std::vector<CountedCall>& run) {
        return std::find_if(run.begin(), run.end(), [&](const CountedCall& k) { return k.number == at; });
    };
    for (auto a = numbered(acted), b = numbered(calls); a != acted.end(); ++a, ++b) {
        if (b == calls.end() || q2::test::callShape(*a) != q2::test::callShape(*b)) return true;
        if (recordsInTheJournal(*a)) break;
    }
    return false;
}

// One ctest test: a walk of a life, or the part of it whose cases fall to `part` of `parts`.
struct WalkPart {
    const Life* life;
    Walk walk;
    int part = 0;
    int parts = 1;
};
void PrintTo(const WalkPart& w, std::ostream* os) { *os << w.life->name; }

const char* walkName(Walk walk) {
    switch (walk) {
        case Walk::Kills: return "Kills";
        case Walk::Failures: return "Failures";
        case Walk::Restarts: return "Restarts";
        case Walk::Acts: return "TillActs";
        case Walk::ActsInRestarts: return "TillActsInRestarts";
        case Walk::PowerCuts: return "PowerCuts";
        case Walk::PowerCutsInRestarts: return "PowerCutsInRestarts";
    }
    return "";
}

class CrashWalk : public ::testing::TestWithParam<WalkPart> {};

// The life recorded, then its cases.
TEST_P(CrashWalk, EveryCallOfTheLife) {
    const WalkPart& w = GetParam();
    const Life& life = *w.life;
    std::vector<std::string> recorded;
    const auto calls = recordedCalls(life, {std::nullopt}, 0, &recorded);
    if (!recorded.empty() && recorded.front().starts_with("skipped: ")) GTEST_SKIP() << recorded.front();
    for (const std::string& r : recorded) ADD_FAILURE() << "the life without a fault: " << r;
    ASSERT_GT(calls.size(), 10u) << "the life's calls were not recorded";
    const auto began = std::chrono::steady_clock::now();
    int failed = 0;
    int cases = 0;
    int index = 0;
    // Each case falls to one part.
    const auto mine = [&] { return index++ % w.parts == w.part; };
    switch (w.walk) {
        case Walk::Kills:
        case Walk::Failures:
            // The till looks at the folder right before the faulted call: what it has seen
            // then (its receipt gone, say) is what it relies on afterwards.
            for (const FaultPoint& p : pointsOf(calls, w.walk)) {
                if (!mine()) continue;
                ++cases;
                RunFault run(p, std::stol(p.at));
                run.mayAskForARestart = w.walk != Walk::Failures || !givesItsHiddenName(calls[run.actAt - 1]);
                report(std::string(life.name) + ": " + described(p, calls), liveChecked(life, {run}, {&calls}), failed);
            }
            break;
        case Walk::Acts:
            for (const CountedCall& c : calls) {
                // While the register prints the till waits for its answer: no act there.
                // Each call, with all its cases, falls to one part.
                if (c.path.ends_with("/ANTEPRIMA.TXT") || !mine()) continue;
                const std::string acting = std::string(life.name) + ": the till acting before call " +
                                           std::to_string(c.number) + " (" + q2::test::callShape(c) + ")";
                // The server going on, its calls recorded.
                std::vector<std::string> wrong;
                const auto acted = recordedCalls(life, {RunFault(FaultPoint{.only = kCounted}, c.number)}, 0, &wrong);
                ++cases;
                report(acting, wrong, failed);
                // Killed right after that call; and where the server met what the till did (its
                // calls from there on are others: a receipt of the till's caught by the move
                // aside, say), right after each of its calls up to its next journal record, which
                // says what it met, and right after each journal record it makes from there to
                // the end of the run (what the journal says of that receipt at each step; the
                // pairs script kills it after every call there).
                const bool met = metTheAct(calls, acted, c.number);
                std::vector<FaultPoint> kills = killsUpToTheNextRecord(acted, c.number);
                if (!met) kills.resize(std::min<std::size_t>(kills.size(), 1));
                const long recorded = kills.empty() ? c.number : std::stol(kills.back().at);
                for (const CountedCall& a : acted)
                    if (met && a.number > recorded && recordsInTheJournal(a))
                        kills.push_back(FaultPoint{.only = kCounted, .at = std::to_string(a.number), .fault = "kill-after"});
                for (const FaultPoint& p : kills) {
                    ++cases;
                    report(acting + ", then " + described(p, acted),
                           liveChecked(life, {RunFault(p, c.number)}, {&acted}), failed);
                }
            }
            break;
        case Walk::Restarts:
        case Walk::ActsInRestarts:
            for (const auto& [first, restart] : distinctRestarts(life, calls)) {
                if (w.walk == Walk::Restarts) {
                    for (const FaultPoint& second : pointsOf(restart, Walk::Kills)) {
                        // The roll's writes are the register's, walked in the first run.
                        if (onTheRoll(restart, second) || !mine()) continue;
                        ++cases;
                        report(std::string(life.name) + ": " + described(first, calls) + ", then " +
                                   described(second, restart),
                               liveChecked(life, {first, second}, {&calls, &restart}), failed);
                    }
                } else {
                    for (const CountedCall& c : restart) {
                        // While the register prints the till waits for its answer: no act there.
                        if (c.path.ends_with("/ANTEPRIMA.TXT") || !mine()) continue;
                        ++cases;
                        report(std::string(life.name) + ": " + described(first, calls) +
                                   ", then the till acting before the restart's call " + std::to_string(c.number) +
                                   " (" + q2::test::callShape(c) + ")",
                               liveChecked(life, {first, RunFault(FaultPoint{.only = kCounted}, c.number)},
                                           {&calls, &restart}),
                               failed);
                    }
                }
            }
            break;
        case Walk::PowerCuts:
        case Walk::PowerCutsInRestarts: {
            // The calls a power cut counts (the roll is the register's paper, never taken back).
            const auto cutCalls = recordedCalls(life, {FaultPoint{.only = kCountedForPowerCuts}}, 0);
            ASSERT_GT(cutCalls.size(), 10u) << "the life's calls were not recorded";
            for (const char* cut : kPowerCuts) {
                if (w.walk == Walk::PowerCuts) {
                    for (const FaultPoint& p : powerCutsOf(cutCalls, cut)) {
                        if (!mine()) continue;
                        ++cases;
                        report(std::string(life.name) + ": " + described(p, cutCalls),
                               liveChecked(life, {p}, {&cutCalls}), failed);
                    }
                    continue;
                }
                for (const auto& [first, restart] : distinctRestartsAfterCuts(life, cutCalls, cut)) {
                    for (const FaultPoint& second : powerCutsOf(restart, cut)) {
                        if (!mine()) continue;
                        ++cases;
                        report(std::string(life.name) + ": " + described(first, cutCalls) + ", then " +
                                   described(second, restart),
                               liveChecked(life, {first, second}, {&cutCalls, &restart}), failed);
                    }
                }
            }
            break;
        }
    }
    std::printf("%s %s %d/%d: %zu calls, %d cases, %d failed, %lld s\n", life.name, walkName(w.walk), w.part + 1,
                w.parts, calls.size(), cases, failed, secondsSince(began));
}

// The pairs: after each kill of the walk, a second kill at each call of the restart, then a
// plain run. Long (scripts/crash-pairs.sh runs them): not in the suite.
// CRASH_PAIRS_MINUTES: the walk stops after so long, its figures told as cut short.
std::function<bool()> budget() {
    const char* minutes = std::getenv("CRASH_PAIRS_MINUTES");
    const auto limit = std::chrono::minutes(minutes ? std::atoi(minutes) : 0);
    const auto began = std::chrono::steady_clock::now();
    return [=] { return limit.count() > 0 && std::chrono::steady_clock::now() - began > limit; };
}

class CrashPairs : public ::testing::TestWithParam<Life> {};

TEST_P(CrashPairs, DISABLED_EveryPairOfKills) {
    const Life& life = GetParam();
    std::vector<std::string> recorded;
    const auto calls = recordedCalls(life, {std::nullopt}, 0, &recorded);
    if (!recorded.empty() && recorded.front().starts_with("skipped: ")) GTEST_SKIP() << recorded.front();
    ASSERT_GT(calls.size(), 10u) << "the life's calls were not recorded";
    const auto spent = budget();
    const auto began = std::chrono::steady_clock::now();
    int pairs = 0;
    int failed = 0;
    const auto firsts = pointsOf(calls, Walk::Kills);
    std::size_t walked = 0;
    for (const FaultPoint& first : firsts) {
        if (spent()) break;
        ++walked;
        const auto restart = recordedCalls(life, {first, std::nullopt}, 1);
        for (const FaultPoint& second : pointsOf(restart, Walk::Kills)) {
            if (spent()) break;
            ++pairs;
            report(std::string(life.name) + ": " + described(first, calls) + ", then " + described(second, restart),
                   liveChecked(life, {first, second}, {&calls, &restart}), failed);
        }
    }
    std::printf("%s: pairs %d, failed %d, %lld s, first kills %zu of %zu%s\n", life.name, pairs, failed,
                secondsSince(began), walked, firsts.size(), spent() ? " (cut short by the budget)" : "");
}

// The power cuts: the first run cut at each of its calls (what was not synced taken back),
// then, after each cut that leaves a file aside, the restart cut at each of its calls. Long
// (scripts/crash-pairs.sh runs them): not in the suite.
TEST_P(CrashPairs, DISABLED_EveryPowerCut) {
    const Life& life = GetParam();
    std::vector<std::string> recorded;
    const auto calls = recordedCalls(life, {std::nullopt}, 0, &recorded);
    if (!recorded.empty() && recorded.front().starts_with("skipped: ")) GTEST_SKIP() << recorded.front();
    ASSERT_GT(calls.size(), 10u) << "the life's calls were not recorded";
    const FaultPoint counted{.only = kCountedForPowerCuts};
    const auto cutCalls = recordedCalls(life, {counted}, 0);
    ASSERT_GT(cutCalls.size(), 10u) << "the life's calls were not recorded";
    const auto spent = budget();
    const auto began = std::chrono::steady_clock::now();
    int cuts = 0;
    int failed = 0;
    for (const char* cut : kPowerCuts) {
        for (const FaultPoint& first : powerCutsOf(cutCalls, cut)) {
            if (spent()) break;
            ++cuts;
            report(std::string(life.name) + ": " + described(first, cutCalls), liveChecked(life, {first}, {&cutCalls}),
                   failed);
        }
    }
    for (const char* cut : kPowerCuts) {
        for (FaultPoint first : killsLeavingAFileAside(cutCalls)) {
            first.only = kCountedForPowerCuts;
            first.fault = cut;
            if (spent()) break;
            const auto restart = recordedCalls(life, {first, counted}, 1);
            for (const FaultPoint& second : powerCutsOf(restart, cut)) {
                if (spent()) break;
                ++cuts;
                report(std::string(life.name) + ": " + described(first, cutCalls) + ", then " +
                           described(second, restart),
                       liveChecked(life, {first, second}, {&cutCalls, &restart}), failed);
            }
        }
    }
    std::printf("%s: power cuts %d, failed %d, %lld s%s\n", life.name, cuts, failed, secondsSince(began),
                spent() ? " (cut short by the budget)" : "");
}

// The kills after the till's acts: where the server met what the till did before a call (the
// suite kills it up to its next journal record), the server killed right after each of its
// calls from there to the end of the run (the life of a receipt of the till's caught by the move
// aside, say, run where it lies). Long (scripts/crash-pairs.sh runs them): not in the suite.
TEST_P(CrashPairs, DISABLED_EveryKillAfterTheTillsAct) {
    const Life& life = GetParam();
    const auto spent = budget();
    const auto began = std::chrono::steady_clock::now();
    int kills = 0;
    int failed = 0;
    if (life.act != TillAct::None) {
        std::vector<std::string> recorded;
        const auto calls = recordedCalls(life, {std::nullopt}, 0, &recorded);
        if (!recorded.empty() && recorded.front().starts_with("skipped: ")) GTEST_SKIP() << recorded.front();
        ASSERT_GT(calls.size(), 10u) << "the life's calls were not recorded";
        for (const CountedCall& c : calls) {
            if (c.path.ends_with("/ANTEPRIMA.TXT") || spent()) continue;
            const auto acted = recordedCalls(life, {RunFault(FaultPoint{.only = kCounted}, c.number)}, 0);
            if (!metTheAct(calls, acted, c.number)) continue;
            for (const FaultPoint& p : pointsOf(acted, Walk::Kills)) {
                if (std::stol(p.at) < c.number || onTheRoll(acted, p) || spent()) continue;
                ++kills;
                report(std::string(life.name) + ": the till acting before call " + std::to_string(c.number) +
                           ", then " + described(p, acted),
                       liveChecked(life, {RunFault(p, c.number)}, {&acted}), failed);
            }
        }
    }
    std::printf("%s: kills after acts %d, failed %d, %lld s%s\n", life.name, kills, failed, secondsSince(began),
                spent() ? " (cut short by the budget)" : "");
}

// One pair the suite runs: the server killed once it has set the answered coffee aside; the
// restart, the till's next coffee waiting under the name, meets the full disk at its first
// journal record and is killed as it sets that coffee aside in turn. What the restart learned of
// the first coffee went into the emptied journal with the record that failed: the next start
// removes both files unanswered.
TEST(CrashPairs, AJournalEmptiedAndKilledKeepsWhatItLearnedOfAFileAside) {
    const Life& life = lifeNamed("AJournalAppendFailingOnAFullDisk");
    const auto setAside = [](const std::vector<CountedCall>& calls) -> std::optional<FaultPoint> {
        for (const CountedCall& c : calls)
            if (setsAside(c))
                return FaultPoint{.only = kCounted, .at = std::to_string(c.number), .fault = "kill-after"};
        return std::nullopt;
    };
    std::vector<std::string> recorded;
    const auto calls = recordedCalls(life, {std::nullopt}, 0, &recorded);
    for (const std::string& w : recorded) ADD_FAILURE() << "the life without a fault: " << w;
    const auto first = setAside(calls);
    ASSERT_TRUE(first) << "the life set nothing aside";
    const auto restart = recordedCalls(life, {*first, std::nullopt}, 1);
    const auto second = setAside(restart);
    ASSERT_TRUE(second) << "the restart set nothing aside";
    for (const std::string& w : liveChecked(life, {*first, *second}, {&calls, &restart})) ADD_FAILURE() << w;
}

// The parts each power-cut walk of the suite is split into.
constexpr int kPowerCutParts = 3;

// The walks the suite runs, each split into parts that run side by side.
std::vector<WalkPart> walksInTheSuite() {
    std::vector<WalkPart> walks;
    const auto add = [&](const Life& life, Walk walk, int parts) {
        for (int part = 0; part < parts; ++part) walks.push_back({&life, walk, part, parts});
    };
    for (const Life& life : kLives) {
        if (life.act == TillAct::None) {
            // Another account's kills are slow ones (the server waits out the till's writer at
            // each restart): two parts.
            add(life, Walk::Kills, life.anotherAccount ? 2 : 1);
            add(life, Walk::Failures, 2);
            add(life, Walk::Restarts, 2);
            // The power cuts of the plain coffee's life, its removal's included, and of the
            // restarts after those that leave a file aside: a sync the life needs and does not
            // make fails here.
            if (&life == &kLives[0]) {
                add(life, Walk::PowerCuts, kPowerCutParts);
                add(life, Walk::PowerCutsInRestarts, kPowerCutParts);
            }
        } else {
            // A copy put back: the till acts in the restarts only (its first run is the other
            // renaming till's, on a copy-only folder); so after an earlier build's copy, whose
            // start is killed at each call too (a short one: one part each).
            if (!life.copyOnly) add(life, Walk::Acts, 2);
            if (life.earlierCopy != EarlierCopy::None) {
                add(life, Walk::Restarts, 1);
                add(life, Walk::ActsInRestarts, 1);
                continue;
            }
            // Another sale renamed over the answered one: the first run's acts (the same sale's
            // restarts walk what its restarts meet).
            if (life.anotherSaleNext) continue;
            add(life, life.inPlace ? Walk::Restarts : Walk::ActsInRestarts, 2);
        }
    }
    return walks;
}

INSTANTIATE_TEST_SUITE_P(Lives, CrashWalk, ::testing::ValuesIn(walksInTheSuite()),
                         [](const ::testing::TestParamInfo<WalkPart>& info) {
                             const WalkPart& w = info.param;
                             return std::string(w.life->name) + "_" + walkName(w.walk) +
                                    (w.parts > 1 ? "_" + std::to_string(w.part + 1) + "of" + std::to_string(w.parts)
                                                 : "");
                         });
// The pairs and the power cuts of the lives that begin with a run of their own (not with a copy
// an earlier build made of the file a kill left aside).
std::vector<Life> livesOfTheirOwn() {
    std::vector<Life> lives;
    for (const Life& life : kLives)
        if (life.earlierCopy == EarlierCopy::None) lives.push_back(life);
    return lives;
}

INSTANTIATE_TEST_SUITE_P(Lives, CrashPairs, ::testing::ValuesIn(livesOfTheirOwn()),
                         [](const ::testing::TestParamInfo<Life>& info) { return std::string(info.param.name); });

}  // namespace

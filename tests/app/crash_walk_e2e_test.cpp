// Every crash point of a receipt's life, walked instead of sampled. A life (a coffee sold
// through the real binary on the test register, model 0, with something around it: the
// till selling on while the server is down, another account's receipt, a copy-only folder, a
// full disk for the journal, the folder copied onto new inodes, a receipt refused by the check)
// is run once with its file-system calls recorded (support/fault_points.h); then once more for
// every call, the server killed right after it (and once right before the first), or the call
// failed as on a full or failing disk. Each time the server is then started again plainly and the till goes on with its next
// receipt, and what the till and the register saw must hold:
//   - each sale printed at most once (nobody at the server, so no operator's No);
//   - no RESULT= 0 for a sale whose receipt was not printed whole;
//   - every receipt answered, and no answer changed once the till has read it;
//   - no answer written while the till waits for none.
// A kill right after a sync leaves what a kill right after the call before it leaves, and the
// print roll's opens what the write before them leaves: those are not walked again.
// Some 37 kills and 50 failures a life: each life's walk takes 10-60 s on a loaded machine
// (ASan/UBSan Debug alike), another account's receipt 3-5 minutes (the server waits out the
// writer of a file it gets no lease on); the sanitizer build walks them whole too.
#include <gtest/gtest.h>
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

struct Life {
    const char* name;
    bool sellsWhileDown = false;        // the till sells the same coffee again while the server is down
    bool anotherAccount = false;        // the server and the till run as two accounts
    bool copyOnly = false;              // the folders on a file system that can only copy
    bool fullJournalAtRestart = false;  // the restart's first journal append meets a full disk
    bool copiedOntoNewInodes = false;   // the exchange folder copied (cp -a) between the runs
    bool refusedFirst = false;          // the first receipt is refused (no payment line): never printed
};

const Life kLives[] = {
    {.name = "APlainCoffee"},
    {.name = "TheSameCoffeeDroppedWhileTheServerIsDown", .sellsWhileDown = true},
    {.name = "AnotherAccountsReceipt", .anotherAccount = true},
    {.name = "ACopyOnlyFolder", .sellsWhileDown = true, .copyOnly = true},
    {.name = "AJournalAppendFailingOnAFullDisk", .sellsWhileDown = true, .fullJournalAtRestart = true},
    {.name = "TheFolderCopiedOntoNewInodes", .sellsWhileDown = true, .copiedOntoNewInodes = true},
    {.name = "ARefusedReceipt", .sellsWhileDown = true, .refusedFirst = true},
};

enum class Walk { Kills, Failures };

void PrintTo(const Life& life, std::ostream* os) { *os << life.name; }
void PrintTo(Walk walk, std::ostream* os) { *os << (walk == Walk::Kills ? "kills" : "failures"); }

// The till of README's step 1: drops a receipt when the name is free, takes its answer the
// moment it is whole, and drops the next once the server has removed the receipt. What it
// sees wrong is noted in `problems`.
class Till {
public:
    // `copiedFolder`: the exchange folder is copied onto new inodes while the server is down.
    Till(const TempDir& dir, std::optional<Account> account, bool copiedFolder = false)
        : dir_(dir), account_(account), copiedFolder_(copiedFolder) {}

    void sell(const Sale& s) { queued_.push_back(s); }
    bool idle() const { return !waiting_ && queued_.empty(); }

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
            !dir_.exists("exchange/RESULT1.RES")) {
            const Sale next = queued_.front();
            queued_.pop_front();
            asTill([&] { q2::test::drop(dir_, next.bytes); });
            waiting_ = Waiting{next, std::nullopt};
        }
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

    struct Waiting {
        Sale sale;
        std::optional<std::string> answer;
    };
    const TempDir& dir_;
    std::optional<Account> account_;
    bool copiedFolder_;
    std::optional<Waiting> waiting_;
    std::deque<Sale> queued_;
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
    // none set aside (a file set aside is put back or removed at a later look).
    bool settled() const {
        if (!polling() || dir_.exists("exchange/SCONTR1.TXT")) return false;
        for (const auto& e : std::filesystem::directory_iterator(dir_.file("exchange")))
            if (e.path().filename().string().starts_with("SCONTR1.TXT.q2-rimozione")) return false;
        return true;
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

// One life: a run with a fault point for each of `faulted` (none: its calls are recorded in
// the log of the same place), then a plain one. The first run sells a coffee; while the
// server is down after it the till may sell another; the plain run sells a brioche. The full
// disk of a life comes with the first run after the first. Returns what went wrong (nothing:
// the life held).
std::vector<std::string> live(const Life& life, const std::vector<std::optional<FaultPoint>>& faulted,
                              const std::vector<std::string>& logs = {}) {
    std::vector<std::string> wrong;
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
    // The environment of run `i` (the plain run: i == faulted.size()).
    const auto environment = [&](std::size_t i) -> std::vector<std::string> {
        const bool plain = i == faulted.size();
        const bool fullJournal = life.fullJournalAtRestart && i == 1;
        if (plain && !life.copyOnly && !fullJournal) return {};
        FaultPoints points{.under = q2::test::serverFolders(dir.path()),
                           .copyOnly = life.copyOnly,
                           .libraries = life.anotherAccount ? dir.file("bin") : ""};
        points.points.push_back(plain ? FaultPoint{.only = kCounted}
                                      : faulted[i].value_or(FaultPoint{.only = kCounted}));
        if (fullJournal) points.points.push_back(kJournalAppendWithoutRoom);
        if (!plain && i < logs.size() && !logs[i].empty()) {
            // Written by the server, whichever account it runs as.
            points.log = dir.file("calls" + std::to_string(i) + ".log");
            dir.write("calls" + std::to_string(i) + ".log", "");
            ::chmod(points.log.c_str(), 0666);
        }
        return points.environment();
    };

    Till tillSide(dir, till, life.copiedOntoNewInodes);
    const Sale coffee = sale("CAFFE");
    const Sale brioche = sale("BRIOCHE");
    // Refused by the check: answered RESULT= 1 and never sent, whatever happens to it.
    const Sale water{"ACQUA", "N\r\nR,1,2.50,ACQUA,R1\r\n-\r\n"};
    const Sale first = life.refusedFirst ? water : coffee;
    std::vector<Sale> sold = {first};
    tillSide.sell(first);
    for (std::size_t i = 0; i < faulted.size(); ++i) {
        {
            Run run(dir, environment(i), server);
            // Meanwhile the till takes the answers it waits for; the server waits for it to.
            q2::test::waitUntil(
                [&] {
                    if (i > 0) tillSide.look(true);
                    return run.polling() || run.ended();
                },
                kPatience);
            const bool done = q2::test::waitUntil(
                [&] {
                    tillSide.look(true);
                    return (tillSide.idle() && run.settled()) || run.ended();
                },
                kPatience);
            if (!done)
                wrong.push_back(why("run " + std::to_string(i + 1) + " neither ended nor settled: " + tillSide.open()));
            const int status = run.stop();
            if (status != 0 && status != 128 + SIGKILL)
                wrong.push_back(why("run " + std::to_string(i + 1) + " ended with " + std::to_string(status)));
        }
        if (i < logs.size() && !logs[i].empty() && dir.exists("calls" + std::to_string(i) + ".log"))
            std::filesystem::copy_file(dir.file("calls" + std::to_string(i) + ".log"), logs[i]);
        if (i > 0) continue;
        // The server down: the till takes what is there, and sells on where the name is free.
        if (life.sellsWhileDown) {
            sold.push_back(coffee);
            tillSide.sell(coffee);
        }
        tillSide.look(true);
        if (life.copiedOntoNewInodes) {
            const std::string folder = dir.file("exchange");
            if (!shell("cp -a " + folder + " " + folder + ".copia && rm -rf " + folder + " && mv " + folder +
                       ".copia " + folder))
                wrong.push_back("the exchange folder could not be copied");
        }
    }
    {
        Run plain(dir, environment(faulted.size()), server);
        const auto started = [&] {
            tillSide.look(true);
            return plain.polling() || plain.ended();
        };
        if (!q2::test::waitUntil(started, kPatience) || plain.ended())
            wrong.push_back(why("the restart does not poll"));
        sold.push_back(brioche);
        tillSide.sell(brioche);
        const bool done = q2::test::waitUntil(
            [&] {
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
    const auto printed = printedOn(dir, {coffee.article, brioche.article, water.article});
    for (const auto& [article, count] : sales) {
        const Printed p = printed.count(article) ? printed.at(article) : Printed{};
        if (p.any > (article == water.article ? 0 : count))
            wrong.push_back(why(article + " printed " + std::to_string(p.any) + " times for " + std::to_string(count) +
                                " sale(s)"));
        if (done[article] > p.closed)
            wrong.push_back(why(article + " answered RESULT= 0 " + std::to_string(done[article]) + " times, printed " +
                                std::to_string(p.closed)));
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
        if (walk == Walk::Kills) {
            if (c.number == 1) points.push_back(at(1, "kill-before"));
            if (c.kind == "sync" || (roll && (c.kind == "create" || c.kind == "open"))) continue;
            points.push_back(at(c.number, "kill-after"));
        } else {
            // The register's own roll is no file of the server's: it is not failed.
            if (roll || (c.kind != "create" && c.kind != "open" && c.kind != "write" && c.kind != "sync")) continue;
            points.push_back(at(c.number, "enospc"));
            points.push_back(at(c.number, "eio"));
        }
    }
    return points;
}

// How a fault point reads in a failure: its fault, the call and, for a second run, the first's.
std::string described(const FaultPoint& p, const std::vector<CountedCall>& calls) {
    const long n = std::stol(p.at);
    std::string text = p.fault + " at call " + p.at;
    if (n >= 1 && static_cast<std::size_t>(n) <= calls.size()) {
        const CountedCall& c = calls[n - 1];
        text += " (" + c.kind + " " + c.path + (c.to.empty() ? "" : " -> " + c.to) + ")";
    }
    return text;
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

class CrashWalk : public ::testing::TestWithParam<std::tuple<Life, Walk>> {};

// The life recorded, then a fault at each of its calls.
TEST_P(CrashWalk, EveryCallOfTheLife) {
    const auto& [life, walk] = GetParam();
    TempDir record;
    const std::string log = record.file("calls.log");
    const auto recorded = live(life, {std::nullopt}, {log});
    if (!recorded.empty() && recorded.front().starts_with("skipped: ")) GTEST_SKIP() << recorded.front();
    for (const std::string& w : recorded) ADD_FAILURE() << "the life without a fault: " << w;
    const auto calls = q2::test::countedCalls(log);
    ASSERT_GT(calls.size(), 10u) << "the life's calls were not recorded";
    const auto points = pointsOf(calls, walk);
    const auto began = std::chrono::steady_clock::now();
    int failed = 0;
    for (const FaultPoint& p : points)
        report(std::string(life.name) + ": " + described(p, calls), live(life, {p}), failed);
    std::printf("%s: %zu calls, %zu fault points, %d failed, %lld s\n", life.name, calls.size(), points.size(), failed,
                secondsSince(began));
}

// The pairs: after each kill of the walk, a second kill at each call of the restart, then a
// plain run. Long (scripts/crash-pairs.sh runs them): not in the suite.
class CrashPairs : public ::testing::TestWithParam<Life> {};

TEST_P(CrashPairs, DISABLED_EveryPairOfKills) {
    const Life& life = GetParam();
    TempDir record;
    const std::string log = record.file("calls.log");
    const auto recorded = live(life, {std::nullopt}, {log});
    if (!recorded.empty() && recorded.front().starts_with("skipped: ")) GTEST_SKIP() << recorded.front();
    const auto calls = q2::test::countedCalls(log);
    ASSERT_GT(calls.size(), 10u) << "the life's calls were not recorded";
    // CRASH_PAIRS_MINUTES: the walk stops after so long, its figures told as cut short.
    const char* minutes = std::getenv("CRASH_PAIRS_MINUTES");
    const auto budget = std::chrono::minutes(minutes ? std::atoi(minutes) : 0);
    const auto began = std::chrono::steady_clock::now();
    const auto spent = [&] { return budget.count() > 0 && std::chrono::steady_clock::now() - began > budget; };
    int pairs = 0;
    int failed = 0;
    const auto firsts = pointsOf(calls, Walk::Kills);
    std::size_t walked = 0;
    for (const FaultPoint& first : firsts) {
        if (spent()) break;
        ++walked;
        const std::string restartLog = record.file("restart.log");
        std::filesystem::remove(restartLog);
        live(life, {first, std::nullopt}, {"", restartLog});
        const auto restartCalls = q2::test::countedCalls(restartLog);
        for (const FaultPoint& second : pointsOf(restartCalls, Walk::Kills)) {
            if (spent()) break;
            ++pairs;
            report(
                std::string(life.name) + ": " + described(first, calls) + ", then " + described(second, restartCalls),
                live(life, {first, second}), failed);
        }
    }
    std::printf("%s: pairs %d, failed %d, %lld s, first kills %zu of %zu%s\n", life.name, pairs, failed,
                secondsSince(began), walked, firsts.size(), spent() ? " (cut short by the budget)" : "");
}

// One pair the suite runs: the server killed once it has set the answered coffee aside; the
// restart, the till's next coffee waiting under the name, meets the full disk at its first
// journal record and is killed as it sets that coffee aside in turn. What the restart learned of
// the first coffee went into the emptied journal with the record that failed: the next start
// removes both files unanswered.
TEST(CrashPairs, AJournalEmptiedAndKilledKeepsWhatItLearnedOfAFileAside) {
    const Life& life = *std::find_if(std::begin(kLives), std::end(kLives), [](const Life& l) {
        return std::string(l.name) == "AJournalAppendFailingOnAFullDisk";
    });
    TempDir record;
    const auto setAside = [](const std::vector<CountedCall>& calls) -> std::optional<FaultPoint> {
        for (const CountedCall& c : calls)
            if (c.kind == "rename" && c.to.find(".q2-rimozione") != std::string::npos)
                return FaultPoint{.only = kCounted, .at = std::to_string(c.number), .fault = "kill-after"};
        return std::nullopt;
    };
    const std::string log = record.file("calls.log");
    for (const std::string& w : live(life, {std::nullopt}, {log})) ADD_FAILURE() << "the life without a fault: " << w;
    const auto first = setAside(q2::test::countedCalls(log));
    ASSERT_TRUE(first) << "the life set nothing aside";
    const std::string restartLog = record.file("restart.log");
    live(life, {first, std::nullopt}, {"", restartLog});
    const auto second = setAside(q2::test::countedCalls(restartLog));
    ASSERT_TRUE(second) << "the restart set nothing aside";
    for (const std::string& w : live(life, {first, second})) ADD_FAILURE() << w;
}

std::string nameOf(const ::testing::TestParamInfo<std::tuple<Life, Walk>>& info) {
    return std::string(std::get<0>(info.param).name) +
           (std::get<1>(info.param) == Walk::Kills ? "_Kills" : "_Failures");
}

INSTANTIATE_TEST_SUITE_P(Lives, CrashWalk,
                         ::testing::Combine(::testing::ValuesIn(kLives),
                                            ::testing::Values(Walk::Kills, Walk::Failures)),
                         nameOf);
INSTANTIATE_TEST_SUITE_P(Lives, CrashPairs, ::testing::ValuesIn(kLives),
                         [](const ::testing::TestParamInfo<Life>& info) { return std::string(info.param.name); });

}  // namespace

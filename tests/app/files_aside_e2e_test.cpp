// The files the server sets aside while it removes a receipt, through the real binary: what a
// restart does with a file under the server's own name aside, after a kill between the move
// aside and the removal, a folder copied or restored, and a till acting at that moment. The
// receipt's name is the till's: nothing set aside goes back under it while a till may be
// writing there, and nothing the server cannot prove it made is removed from under it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_points.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::FaultPoint;
using q2::test::FaultPoints;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;
using q2::test::waitUntil;

constexpr auto kPatience = 90s;

const std::string kCoffee = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kBread = "N\r\nR,1,1.20,PANE,R2\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kBrioche = "N\r\nR,1,1.10,BRIOCHE,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kDone = "VER=1.0\r\nRESULT= 0\r\n";

// The answer a pending receipt cancelled without an operator gets: its question, on one line.
std::string cancelledWith(const std::string& question) {
    std::string line = question;
    for (auto at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) line.replace(at, 2, " ");
    return "VER=1.0\r\nRESULT= 1\r\nMSG=" + line + "\r\n";
}
const std::string kPlain = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
// In Windows-1252, as the result file has it.
const std::string kDoubt =
    "Risulta uno scontrino pendente.\r\nUno scontrino con lo stesso contenuto \xE8 gi\xE0 stato inviato al "
    "registratore e non si pu\xF2 stabilire se sia questo: potrebbe essere gi\xE0 stato stampato.\r\nSi desidera "
    "annullare l'emissione dello scontrino?";

// The exchange folder is `exchange` (a real folder, or a link to one elsewhere).
void configure(const TempDir& dir) {
    for (const char* d : {"prog", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    if (!std::filesystem::exists(dir.file("exchange"))) std::filesystem::create_directories(dir.file("exchange"));
    dir.write("config/QUILMERA2/settings.ini",
              "[CONFIG]\r\nMODEL=0\r\nCOMPORT=0\r\nID=1\r\nPATH=" + dir.file("exchange") + "\r\nLOG=Y\r\n");
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\n");
}

std::vector<std::string> faults(const TempDir& dir, std::vector<FaultPoint> points, const std::string& log = {}) {
    return FaultPoints{.under = q2::test::serverFolders(dir.path()), .points = std::move(points), .log = log}
        .environment();
}

const FaultPoint kAfterSetAside{.only = "rename,.q2-rimozione", .at = "1", .fault = "kill-after"};

std::vector<std::string> setAside(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange")))
        if (e.path().filename().string().starts_with("SCONTR1.TXT.q2-rimozione")) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
}

int printed(const TempDir& dir, const std::string& article) {
    const std::string roll = readOr(dir, "prog/ANTEPRIMA.TXT");
    int n = 0;
    for (auto at = roll.find(article); at != std::string::npos; at = roll.find(article, at + 1)) ++n;
    return n;
}

// The hidden second name a deletion gives the receipt before it records it gone.
const FaultPoint kBeforeTheHiddenName{.only = "link,.q2-rimozione", .at = "1", .fault = "kill-before"};

// A first run that prints the coffee and answers it, the till then taking the answer, which
// starts the deletion; the run ends at `point` (a kill or a power cut).
void sellThenEndAt(TempDir& dir, const FaultPoint& point) {
    ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {point})});
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
    q2::test::drop(dir, kCoffee);
    ASSERT_TRUE(waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience));
    ASSERT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));  // the deletion starts
    ASSERT_EQ(first.wait(kPatience), 128 + SIGKILL);
}

// A first run that prints the coffee, answers it, and is killed once the till has taken the
// answer and the deletion has moved the receipt aside (or, `earlierBuild`, as an earlier build
// left it: killed before the deletion recorded anything, the receipt then renamed aside under
// a name of that build's own).
void sellThenKillAfterSetAside(TempDir& dir, bool earlierBuild = false) {
    sellThenEndAt(dir, earlierBuild ? kBeforeTheHiddenName : kAfterSetAside);
    if (::testing::Test::HasFatalFailure()) return;
    if (earlierBuild)
        std::filesystem::rename(dir.file("exchange/SCONTR1.TXT"),
                                dir.file("exchange/SCONTR1.TXT.q2-rimozione.01765800000000000000.4242.0"));
    ASSERT_EQ(setAside(dir).size(), 1u);
    ASSERT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
}

// The coffee printed and answered, its answer taken; right before the server moves the coffee
// aside (paused there), the till renames the bread over it; then the server goes on.
void breadRenamedOverTheAnsweredCoffee(TempDir& dir, const q2::test::Pause& pause) {
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
    q2::test::drop(dir, kCoffee);
    ASSERT_TRUE(waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience));
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    ASSERT_TRUE(waitUntil([&] { return pause.at() == 1; }, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
    q2::test::drop(dir, kBread);
    pause.resume();
}

// The bread caught by the move aside of the answered coffee, as above, and the server killed
// right after the call `kill` names (the pause aside: a fault only where named).
void breadCaughtThenKilledAfter(TempDir& dir, const FaultPoint& kill) {
    const q2::test::Pause pause(dir.file("pause"));
    FaultPoints points{.under = q2::test::serverFolders(dir.path()),
                       .points = {{.only = "rename,.q2-rimozione", .at = "1000000", .fault = "eio"}, kill},
                       .pauseAt = "1",
                       .pauseFile = dir.file("pause")};
    ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = points.environment()});
    breadRenamedOverTheAnsweredCoffee(dir, pause);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(first.wait(kPatience), 128 + SIGKILL) << readOr(dir, "prog/QUILMERA2.LOG");
}

// The till taking its answer once it is whole: kept in `answers`, and deleted.
void takeAnswer(const TempDir& dir, std::vector<std::string>& answers) {
    const std::string answer = readOr(dir, "exchange/RESULT1.RES");
    if (!answer.ends_with("\r\n")) return;
    answers.push_back(answer);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
}

// Until the server has dealt with every file aside and left the name free, or an answer came.
bool settledOrAnswered(const TempDir& dir) {
    return dir.exists("exchange/RESULT1.RES") || (setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT"));
}

// The names a deletion cut short left, hidden ones included.
std::vector<std::string> leftByADeletion(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange")))
        if (e.path().filename().string().find("SCONTR1.TXT.q2-rimozione") != std::string::npos)
            found.push_back(e.path());
    return found;
}

// The power cut right after the deletion renamed the answered coffee aside (the till has taken
// its answer and may already see the name free), before the folder was synced: the rename is
// lost, the coffee is back under its name. The restart never answers it again (no till waits
// for that answer, and one whose own receipt was lost in the same cut would take it for its
// own): it goes unanswered, never printed again, and the till's next receipt runs as usual.
TEST(FilesAside, TheAnsweredReceiptBackUnderItsNameAfterAPowerCutInItsRemovalGoesUnanswered) {
    TempDir dir;
    configure(dir);
    {
        const FaultPoint cutAfterTheRenameAside{.only = "rename,.q2-rimozione", .at = "1", .fault = "power-cut"};
        ASSERT_NO_FATAL_FAILURE(sellThenEndAt(dir, cutAfterTheRenameAside));
    }
    // The power back: the rename aside was not on disk.
    ASSERT_EQ(readOr(dir, "exchange/SCONTR1.TXT"), kCoffee);
    ASSERT_TRUE(setAside(dir).empty());

    ServerProcess second(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(waitUntil([&] { return settledOrAnswered(dir); }, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
    ASSERT_FALSE(dir.exists("exchange/RESULT1.RES"))
        << "answered again: " << readOr(dir, "exchange/RESULT1.RES") << readOr(dir, "prog/QUILMERA2.LOG");
    // The till's next sale.
    q2::test::drop(dir, kBread);
    ASSERT_TRUE(waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    EXPECT_TRUE(waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);
    EXPECT_EQ(printed(dir, "ACQUA"), 1);
    EXPECT_EQ(printed(dir, "PANE"), 1);
    EXPECT_TRUE(leftByADeletion(dir).empty());
    const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_NE(log.find("nessun risultato scritto, rimosso"), std::string::npos) << log;
}

// The till had renamed its next coffee (the same bytes) over the answered one a moment before
// the server moved the name aside: what lies under the name made from the answered receipt's
// record is the till's new file, on another inode. Killed there, the restart must not take it
// for the answered receipt by its name: it is asked about (nothing proves which it is), and
// the till gets an answer. The answered receipt recorded gone before the move, nothing of it
// casts a doubt: the question is the plain one.
TEST(FilesAside, ATillsReceiptCaughtByTheMoveAsideIsNeverTakenForTheAnsweredOneByItsName) {
    TempDir dir;
    configure(dir);
    sellThenKillAfterSetAside(dir);
    if (HasFatalFailure()) return;
    // The same bytes, a new file: as the till's rename left it, moved aside with the name.
    const std::string aside = setAside(dir).front();
    dir.write("exchange/next.tmp", kCoffee);
    std::filesystem::rename(dir.file("exchange/next.tmp"), aside);

    ServerProcess second(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(waitUntil([&] { return settledOrAnswered(dir); }, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
    ASSERT_TRUE(waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, 5s))
        << "the till's coffee went unanswered\n"
        << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), cancelledWith(kPlain));
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    EXPECT_TRUE(waitUntil([&] { return setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);
    EXPECT_EQ(printed(dir, "ACQUA"), 1);
    EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), kCoffee);
}

// The server's answered receipt found aside at start goes where it lies: nothing is put under
// the receipt's name, where the till may be renaming or writing its next receipt, and no answer
// comes while the till waits for none.
TEST(FilesAside, TheAnsweredReceiptAsideIsRemovedWhereItLiesNeverPutBackUnderTheName) {
    TempDir dir;
    configure(dir);
    sellThenKillAfterSetAside(dir);
    if (HasFatalFailure()) return;

    const std::string calls = dir.file("calls.txt");
    // Every create, rename and link of the restart, none of them faulted.
    ServerProcess second(QUILMERA2_BINARY, dir, {},
                         {.environment = faults(dir, {{.only = "create,rename,link", .at = "1000000", .fault = "eio"}},
                                                calls)});
    ASSERT_TRUE(waitUntil([&] { return setAside(dir).empty(); }, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);

    const std::string name = dir.file("exchange/SCONTR1.TXT");
    const auto counted = q2::test::countedCalls(calls);
    EXPECT_FALSE(counted.empty()) << "the restart's calls recorded";
    for (const auto& c : counted)
        EXPECT_TRUE(c.path != name && c.to != name) << c.kind << " " << c.path << " -> " << c.to;
    EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
    EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
    EXPECT_EQ(printed(dir, "ACQUA"), 1);
    const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_NE(log.find("nessun risultato scritto, rimosso dove si trovava"), std::string::npos) << log;
}

// A till that writes its receipt in place has created the file and not yet written it while
// the server starts, with a file aside the journal knows only as found at start. The empty
// file is the till's: it is never removed as a copy the server cut short.
TEST(FilesAside, AReceiptWrittenInPlaceIsNeverTakenForACopyTheServerCutShort) {
    TempDir dir;
    configure(dir);
    sellThenKillAfterSetAside(dir);
    if (HasFatalFailure()) return;
    // A journal that does not know the file aside: the next start records it found, and is
    // killed right after, before it asks about it.
    dir.write("prog/ESECUZIONI1.TXT", "");
    {
        ServerProcess second(
            QUILMERA2_BINARY, dir, {},
            {.environment = faults(dir, {{.only = "write,ESECUZIONI1,data=trovato", .at = "1", .fault = "kill-after"}})});
        EXPECT_EQ(second.wait(kPatience), 128 + SIGKILL) << readOr(dir, "prog/QUILMERA2.LOG");
    }
    ASSERT_EQ(setAside(dir).size(), 1u);
    EXPECT_NE(readOr(dir, "prog/ESECUZIONI1.TXT").find("trovato"), std::string::npos);

    // The till creates its receipt in place, and is still to write it while the server starts.
    const std::string name = dir.file("exchange/SCONTR1.TXT");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    struct stat created {};
    ASSERT_EQ(::fstat(fd, &created), 0);
    ServerProcess third(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
    struct stat now {};
    EXPECT_TRUE(::stat(name.c_str(), &now) == 0 && now.st_ino == created.st_ino) << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(::write(fd, kBread.data(), kBread.size()), static_cast<ssize_t>(kBread.size()));
    ::close(fd);
    third.stop();
    EXPECT_EQ(third.wait(kPatience), 0);
    EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT"), kBread);
    EXPECT_EQ(printed(dir, "ACQUA"), 1);
}

// A file under the server's own name aside that the journal does not know (a folder restored
// from a backup with such a file, a program folder restored with an older journal) is asked
// about, never printed as a new sale; without an operator that is silent mode's answer. Both
// forms of the name: one made from a record, and one of the server's own (the earlier build's).
TEST(FilesAside, AFileUnderTheServersNameAsideThatTheJournalDoesNotKnowIsAskedAbout) {
    for (const char* tail : {".01765800000000000000", ".01765800000000000000.4242.0"}) {
        SCOPED_TRACE(tail);
        TempDir dir;
        configure(dir);
        {
            ServerProcess first(QUILMERA2_BINARY, dir);
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
            EXPECT_EQ(q2::test::deliver(dir, kBread, kPatience), kDone);
            first.stop();
            EXPECT_EQ(first.wait(kPatience), 0);
        }
        dir.write(std::string("exchange/SCONTR1.TXT.q2-rimozione") + tail, kCoffee);

        // Every create, rename and link of the restart, none of them faulted: the file is asked
        // about where it lies, never put under the receipt's name.
        const std::string calls = dir.file("calls.txt");
        ServerProcess second(
            QUILMERA2_BINARY, dir, {},
            {.environment = faults(dir, {{.only = "create,rename,link", .at = "1000000", .fault = "eio"}}, calls)});
        ASSERT_TRUE(waitUntil([&] { return settledOrAnswered(dir); }, kPatience))
            << readOr(dir, "prog/QUILMERA2.LOG");
        ASSERT_TRUE(waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, 5s))
            << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), cancelledWith(kPlain));
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        EXPECT_TRUE(
            waitUntil([&] { return setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
        second.stop();
        EXPECT_EQ(second.wait(kPatience), 0);
        EXPECT_EQ(printed(dir, "ACQUA"), 0);
        EXPECT_EQ(printed(dir, "PANE"), 1);
        const std::string name = dir.file("exchange/SCONTR1.TXT");
        const auto counted = q2::test::countedCalls(calls);
        EXPECT_FALSE(counted.empty()) << "the restart's calls recorded";
        for (const auto& c : counted)
            EXPECT_TRUE(c.path != name && c.to != name) << c.kind << " " << c.path << " -> " << c.to;
    }
}

// The till renamed its next receipt (the bread) over the answered coffee a moment before the
// server moved the name aside: the bread lies under the server's name aside. A till looks that
// the name is free and renames its next receipt there in two steps, and the server may act
// between the two: the bread runs where it lies, never put back under the name, so the till's
// next receipt (the brioche) renamed in never takes its place. Each gets one answer and is
// printed once.
TEST(FilesAside, ATillsReceiptCaughtByTheMoveAsideIsNeverLostUnderTheTillsNextOne) {
    TempDir dir;
    configure(dir);
    const q2::test::Pause pause(dir.file("pause"));
    FaultPoints points{.under = q2::test::serverFolders(dir.path()),
                       .points = {{.only = "rename,.q2-rimozione", .at = "1000000", .fault = "eio"}},
                       .pauseAt = "1,2",
                       .pauseFile = dir.file("pause")};
    ServerProcess server(QUILMERA2_BINARY, dir, {}, {.environment = points.environment()});
    breadRenamedOverTheAnsweredCoffee(dir, pause);
    if (HasFatalFailure()) return;
    // The bread went aside with the name. The till finds the name free; before it renames the
    // brioche there, the server goes on with what it was about to do next with the bread
    // (waiting before its next move under that name, or having recorded it as a till's).
    ASSERT_TRUE(waitUntil(
        [&] { return pause.at() == 2 || readOr(dir, "prog/ESECUZIONI1.TXT").find("riportato") != std::string::npos; },
        kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
    ASSERT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
    if (pause.at() == 2) {
        pause.resume();
        waitUntil([&] { return dir.exists("exchange/SCONTR1.TXT"); }, 10s);
    }
    q2::test::drop(dir, kBrioche);

    // The till takes each answer as it comes.
    std::vector<std::string> answers;
    const auto take = [&] {
        if (pause.at() > 0) pause.resume();
        takeAnswer(dir, answers);
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            take();
            return answers.size() >= 2 && setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT");
        },
        kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
    // A moment more for an answer too many to show.
    waitUntil(
        [&] {
            take();
            return answers.size() > 2;
        },
        2s);
    server.stop();
    EXPECT_EQ(server.wait(kPatience), 0);
    EXPECT_EQ(answers, (std::vector<std::string>{kDone, kDone})) << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(printed(dir, "ACQUA"), 1);
    EXPECT_EQ(printed(dir, "PANE"), 1) << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(printed(dir, "BRIOCHE"), 1);
}

// The till's bread, caught by the move aside of the answered coffee, runs where it lies; the
// server is killed right after the journal records it answered, before its result file is
// written. The restart gives it that answer (the till never read it) where it lies, and removes
// it there once taken: printed once, answered once, never under the receipt's name.
TEST(FilesAside, ATillsReceiptAnsweredWhereItLiesAndKilledBeforeItsResultGetsThatAnswerAfterARestart) {
    TempDir dir;
    configure(dir);
    breadCaughtThenKilledAfter(dir, {.only = "write,ESECUZIONI1,data=eseguito", .at = "2", .fault = "kill-after"});
    if (HasFatalFailure()) return;
    ASSERT_EQ(setAside(dir).size(), 1u);
    EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
    EXPECT_EQ(printed(dir, "PANE"), 1);

    const std::string calls = dir.file("calls.txt");
    ServerProcess second(
        QUILMERA2_BINARY, dir, {},
        {.environment = faults(dir, {{.only = "create,rename,link", .at = "1000000", .fault = "eio"}}, calls)});
    ASSERT_TRUE(waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience))
        << "the bread went unanswered\n"
        << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    EXPECT_TRUE(waitUntil([&] { return setAside(dir).empty(); }, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
    // A moment more for an answer too many to show.
    waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, 2s);
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);
    EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
    EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
    EXPECT_EQ(printed(dir, "ACQUA"), 1);
    EXPECT_EQ(printed(dir, "PANE"), 1);
    const std::string name = dir.file("exchange/SCONTR1.TXT");
    for (const auto& c : q2::test::countedCalls(calls))
        EXPECT_TRUE(c.path != name && c.to != name) << c.kind << " " << c.path << " -> " << c.to;
}

// The till drops its next receipt (the brioche) and the server starts again: the answers the
// till takes until every file aside has gone its way and the name is free, and a moment more
// for an answer too many to show.
std::vector<std::string> restartWithTheBriocheDropped(TempDir& dir) {
    q2::test::drop(dir, kBrioche);
    ServerProcess second(QUILMERA2_BINARY, dir);
    std::vector<std::string> answers;
    const auto take = [&] { takeAnswer(dir, answers); };
    EXPECT_TRUE(waitUntil(
        [&] {
            take();
            return !answers.empty() && setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT");
        },
        kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_TRUE(q2::test::waitPolling(dir, kPatience));
    // A moment more for an answer too many to show.
    waitUntil(
        [&] {
            take();
            return answers.size() > 1;
        },
        2s);
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);
    return answers;
}

// The till's bread, caught by the move aside of the answered coffee, runs where it lies and is
// answered; the server is killed right after that answer appears, before the bread's removal is
// recorded. The till reads it and, the name free all along, owes nothing: it drops its next
// receipt (the brioche). The restart writes the bread's answer no more (the till would take it
// for the brioche's): the bread goes where it lies, unanswered, and the brioche gets its own.
TEST(FilesAside, ATillsReceiptAnsweredWhereItLiesAndKilledOnceTheTillHasReadItIsNeverAnsweredAgain) {
    TempDir dir;
    configure(dir);
    breadCaughtThenKilledAfter(dir, {.only = "rename,RESULT1.RES", .at = "2", .fault = "kill-after"});
    if (HasFatalFailure()) return;
    ASSERT_EQ(setAside(dir).size(), 1u);
    ASSERT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    EXPECT_EQ(printed(dir, "PANE"), 1);
    const std::vector<std::string> answers = restartWithTheBriocheDropped(dir);
    EXPECT_EQ(answers, std::vector<std::string>{kDone}) << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_TRUE(setAside(dir).empty());
    EXPECT_EQ(printed(dir, "ACQUA"), 1);
    EXPECT_EQ(printed(dir, "PANE"), 1);
    EXPECT_EQ(printed(dir, "BRIOCHE"), 1);
}

// The till's bread, refused by the check (no payment), caught by the move aside of the answered
// coffee and answered where it lies, at once or, after a full disk, at the next try; the
// server is killed right after that answer appears. The till reads it and, the name free all
// along, drops its next receipt. The restart never answers the bread again nor asks about it
// (a second answer would be taken for the brioche's): it goes where it lies, and the brioche
// gets its own answer.
TEST(FilesAside, ATillsReceiptRefusedWhereItLiesAndKilledOnceTheTillHasReadItIsNeverAnsweredAgain) {
    for (const bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "its first answer met a full disk" : "answered at once");
        TempDir dir;
        configure(dir);
        const std::string refusedBread = "N\r\nR,1,1.20,PANE,R2\r\n-\r\n";
        {
            // Counted: the result's renames into place and the moves aside. The coffee's
            // answer (1) and its move aside (2), paused right before it for the till's bread;
            // the bread's answer (3), the server killed right after it. The bread's first
            // write (the coffee's is the first) meets the full disk.
            const q2::test::Pause pause(dir.file("pause"));
            FaultPoints points{
                .under = q2::test::serverFolders(dir.path()),
                .points = {{.only = "rename,.q2-rimozione,RESULT1.RES", .at = "3", .fault = "kill-after"},
                           {.only = "write,RESULT1", .at = fullDisk ? "2" : "1000000", .fault = "enospc"}},
                .pauseAt = "2",
                .pauseFile = dir.file("pause")};
            ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = points.environment()});
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
            q2::test::drop(dir, kCoffee);
            ASSERT_TRUE(
                waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience));
            EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
            ASSERT_TRUE(waitUntil([&] { return pause.at() == 2; }, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
            q2::test::drop(dir, refusedBread);
            pause.resume();
            ASSERT_EQ(first.wait(kPatience), 128 + SIGKILL) << readOr(dir, "prog/QUILMERA2.LOG");
        }
        const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
        ASSERT_TRUE(readOr(dir, "exchange/RESULT1.RES").starts_with("VER=1.0\r\nRESULT= 1\r\n")) << log;
        ASSERT_EQ(log.find("File di RES non scritto") != std::string::npos, fullDisk) << log;
        ASSERT_EQ(setAside(dir).size(), 1u);
        // The till reads the bread's answer, then drops its next receipt.
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        const std::vector<std::string> answers = restartWithTheBriocheDropped(dir);
        EXPECT_EQ(answers, std::vector<std::string>{kDone}) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_TRUE(setAside(dir).empty());
        EXPECT_EQ(printed(dir, "PANE"), 0);
        EXPECT_EQ(printed(dir, "BRIOCHE"), 1);
    }
}

// A file system that keeps whole seconds: an ext4 image with 128-byte inodes (no room for the
// nanoseconds nor a birth time), loop-mounted at `at`; not `ready` where the machine does not
// allow it (not root, no loop devices).
struct WholeSecondExt4 {
    std::string image, at;
    bool ready = false;
    explicit WholeSecondExt4(const std::string& where) : image(where + ".img"), at(where) {
        std::filesystem::create_directories(at);
        const std::string made = "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image +
                                 "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + at + "' 2>/dev/null";
        ready = ::geteuid() == 0 && std::system(made.c_str()) == 0;
    }
    ~WholeSecondExt4() {
        if (ready && std::system(("umount '" + at + "'").c_str()) != 0) return;
        std::filesystem::remove(image);
    }
    WholeSecondExt4(const WholeSecondExt4&) = delete;
    WholeSecondExt4& operator=(const WholeSecondExt4&) = delete;
};

struct timespec modifiedOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

void setModified(const std::string& path, const struct timespec& t) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, t};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool sameModified(const std::string& a, const std::string& b) {
    const struct timespec ta = modifiedOf(a), tb = modifiedOf(b);
    return ta.tv_sec == tb.tv_sec && ta.tv_nsec == tb.tv_nsec;
}

// How the till's next coffee comes to have the answered coffee's modification time.
enum class SameTime {
    Template,   // each receipt copied from one template keeping its time (cp -p)
    Utimensat,  // written fresh, then given the answered one's time
    OneSecond,  // both written within one second of a file system that keeps whole seconds
};

// The answers the till takes until the server has dealt with everything under the name and
// aside (or has removed a file unanswered), and a moment more for an answer too many.
std::vector<std::string> answersUntilSettled(const TempDir& dir, ServerProcess& server) {
    std::vector<std::string> answers;
    EXPECT_TRUE(waitUntil(
        [&] {
            takeAnswer(dir, answers);
            return setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT") &&
                   !dir.exists("exchange/RESULT1.RES");
        },
        kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
    waitUntil(
        [&] {
            takeAnswer(dir, answers);
            return answers.size() > 1;
        },
        2s);
    server.stop();
    EXPECT_EQ(server.wait(kPatience), 0);
    return answers;
}

struct CaughtRow {
    const char* name;
    bool wholeSeconds;  // the exchange folder on ext4 with 128-byte inodes
    SameTime time;
    bool killed;  // killed right after the move aside, and started again
};

// One row of the table below.
void caughtWithTheAnsweredOnesTime(const CaughtRow& r) {
    TempDir dir;
    std::optional<WholeSecondExt4> wholeSeconds;
    if (r.wholeSeconds) {
        wholeSeconds.emplace(dir.file("ws"));
        if (!wholeSeconds->ready) {
            std::cout << "[  SKIPPED ] " << r.name << ": no loop-mounted ext4 here (root and loop devices)\n";
            return;
        }
        std::filesystem::create_directories(dir.file("ws/ex"));
        std::filesystem::create_directory_symlink(dir.file("ws/ex"), dir.file("exchange"));
    }
    configure(dir);
    const std::string name = dir.file("exchange/SCONTR1.TXT");
    const std::string first = dir.file("exchange/SCONTR1.TXT.tmp"), next = dir.file("exchange/next.tmp");
    // The two coffees' files, ready to be renamed in (the next one, for utimensat, only once
    // the answered one is there to take the time of).
    if (r.time == SameTime::Template) {
        dir.write("template.txt", kCoffee);
        for (const char* copy : {"exchange/SCONTR1.TXT.tmp", "exchange/next.tmp"}) {
            dir.write(copy, kCoffee);
            setModified(dir.file(copy), modifiedOf(dir.file("template.txt")));
        }
    } else if (r.time == SameTime::OneSecond) {
        do {
            dir.write("exchange/SCONTR1.TXT.tmp", kCoffee);
            dir.write("exchange/next.tmp", kCoffee);
        } while (!sameModified(first, next));
        ASSERT_EQ(modifiedOf(first).tv_nsec, 0) << "a file system that keeps whole seconds";
    } else {
        dir.write("exchange/SCONTR1.TXT.tmp", kCoffee);
    }

    const q2::test::Pause pause(dir.file("pause"));
    FaultPoints points{.under = q2::test::serverFolders(dir.path()),
                       .points = {{.only = "rename,.q2-rimozione", .at = "1000000", .fault = "eio"}},
                       .pauseAt = "1",
                       .pauseFile = dir.file("pause")};
    if (r.killed) points.points.push_back(kAfterSetAside);
    std::vector<std::string> answers;
    {
        ServerProcess server(QUILMERA2_BINARY, dir, {}, {.environment = points.environment()});
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        std::filesystem::rename(first, name);
        ASSERT_TRUE(waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience));
        ASSERT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        ASSERT_TRUE(waitUntil([&] { return pause.at() == 1; }, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
        if (r.time == SameTime::Utimensat) {
            dir.write("exchange/next.tmp", kCoffee);
            setModified(next, modifiedOf(name));
        }
        ASSERT_TRUE(sameModified(name, next)) << "the answered coffee's time";
        std::filesystem::rename(next, name);
        pause.resume();
        if (r.killed) {
            ASSERT_EQ(server.wait(kPatience), 128 + SIGKILL) << readOr(dir, "prog/QUILMERA2.LOG");
        } else {
            answers = answersUntilSettled(dir, server);
        }
    }
    if (r.killed) {
        ASSERT_EQ(setAside(dir).size(), 1u);
        ServerProcess again(QUILMERA2_BINARY, dir);
        answers = answersUntilSettled(dir, again);
    }
    const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
    ASSERT_EQ(answers.size(), 1u) << "the till's coffee gets one answer\n" << log;
    if (!r.killed) {
        EXPECT_EQ(answers.front(), kDone) << log;
    }
    if (answers.front() == kDone) {
        EXPECT_EQ(printed(dir, "ACQUA"), 2) << "printed once more, for the till's coffee\n" << log;
    } else {
        EXPECT_EQ(answers.front(), cancelledWith(kPlain)) << log;
        EXPECT_EQ(printed(dir, "ACQUA"), 1) << log;
    }
    EXPECT_EQ(log.find("nessun risultato scritto"), std::string::npos) << "removed unanswered\n" << log;
}

// The coffee printed and answered, its answer taken; right before the server moves it aside,
// the till renames the same coffee over it, with the answered one's modification time (a
// template's time on ext4, a time given with utimensat, two writes within one second where
// the file system keeps whole seconds), and the server goes on, or is killed right after the
// move aside and started again. The till's coffee is printed once and answered, or asked
// about (RESULT= 1 with the question when nobody answers): never removed unanswered.
TEST(FilesAside, ATillsCoffeeWithTheAnsweredOnesTimeCaughtByTheMoveAsideGetsItsAnswer) {
    const CaughtRow rows[] = {
        {"a template's time, ext4", false, SameTime::Template, false},
        {"a template's time, ext4, killed after the move aside", false, SameTime::Template, true},
        {"the answered one's time given with utimensat", false, SameTime::Utimensat, false},
        {"the answered one's time given with utimensat, killed after the move aside", false, SameTime::Utimensat,
         true},
        {"written within one second, whole-second ext4", true, SameTime::OneSecond, false},
        {"written within one second, whole-second ext4, killed after the move aside", true, SameTime::OneSecond,
         true},
        {"a template's time, whole-second ext4", true, SameTime::Template, false},
    };
    for (const CaughtRow& r : rows) {
        SCOPED_TRACE(r.name);
        caughtWithTheAnsweredOnesTime(r);
    }
}

// Whether two folders are on different file systems (by statfs's id and type).
bool otherFileSystem(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

// Copies every file of `from` into `to` (made), keeping their times as far as the file system
// of `to` keeps them (cp -a, a restore from a backup).
void copyKeepingTimes(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(from)) {
        const std::string target = to + "/" + e.path().filename().string();
        std::filesystem::copy_file(e.path(), target);
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
    }
}

// Killed after the set-aside, the exchange folder copied onto another file system (a restore
// from a backup): a tmpfs that keeps the times whole, or ext4 with 128-byte inodes that keeps
// whole seconds, with the file aside under the name its record made or, left by the earlier
// build, a name of the server's own. The journal cannot match the folder's inodes there: the
// answered coffee aside is known by its bytes and its time at the step that file system keeps.
// The till's next receipt is printed; the coffee is never printed again, nor asked about, and
// nothing answers it a second time.
TEST(FilesAside, AFolderCopiedOntoWholeSecondsNeverPrintsTheAnsweredReceiptAgain) {
    const char* shm = "/dev/shm";
    for (const bool wholeSeconds : {false, true}) {
        for (const bool earlierName : {false, true}) {
            SCOPED_TRACE(std::string(wholeSeconds ? "onto ext4 with 128-byte inodes, " : "onto a tmpfs, ") +
                         (earlierName ? "the earlier build's name aside" : "the name its record made"));
            TempDir dir;
            std::optional<WholeSecondExt4> ext4;
            std::string there = std::string(shm) + "/q2aside-" + std::to_string(::getpid()) +
                                (earlierName ? "-b" : "-a");
            if (wholeSeconds) {
                ext4.emplace(dir.file("ws"));
                if (!ext4->ready) {
                    std::cout << "[  SKIPPED ] no loop-mounted ext4 here (root and loop devices)\n";
                    continue;
                }
                there = dir.file("ws/ex");
            }
            std::filesystem::create_directories(dir.file("ex1"));
            std::filesystem::create_directory_symlink(dir.file("ex1"), dir.file("exchange"));
            if (!wholeSeconds && (!std::filesystem::is_directory(shm) || !otherFileSystem(dir.file("ex1"), shm)))
                GTEST_SKIP() << "no other file system at " << shm;
            configure(dir);
            sellThenKillAfterSetAside(dir, earlierName);
            if (HasFatalFailure()) return;
            std::filesystem::remove_all(there);
            struct Cleanup {
                std::string path;
                ~Cleanup() { std::filesystem::remove_all(path); }
            } cleanup{wholeSeconds ? std::string() : there};
            copyKeepingTimes(dir.file("ex1"), there);
            if (HasFatalFailure()) return;
            std::filesystem::remove(dir.file("exchange"));
            std::filesystem::create_directory_symlink(there, dir.file("exchange"));
            // The till's next receipt, already there.
            q2::test::drop(dir, kBread);

            std::vector<std::string> answers;
            {
                ServerProcess second(QUILMERA2_BINARY, dir);
                answers = answersUntilSettled(dir, second);
            }
            const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
            EXPECT_EQ(answers, std::vector<std::string>{kDone}) << log;
            EXPECT_EQ(printed(dir, "ACQUA"), 1) << log;
            EXPECT_EQ(printed(dir, "PANE"), 1);
            EXPECT_TRUE(setAside(dir).empty());
            EXPECT_NE(log.find("nessun risultato scritto, rimosso dove si trovava"), std::string::npos) << log;
        }
    }
}

}  // namespace

// A receipt is printed once across a crash. The real binary is killed (SIGKILL) at each point
// of a receipt's life and started again on the same folders, on the test register (model 0)
// and on the Epson RT serial printer's simulator (model 46). The restarted server answers its
// questions as an unattended till does. Each row says how often the register closed the
// receipt in both runs together, whether the operator was told that it may be partly
// printed, and what the client finds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/epson/epson_serial_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "core/sha256.h"
#include "platform/files.h"
#include "support/accounts.h"
#include "support/fault_points.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::EpsonAnswer;
using q2::test::EpsonSerialSim;
using q2::test::FaultPoint;
using q2::test::FaultPoints;
using q2::test::kAbsent;
using q2::test::readOr;
using q2::test::ServerOptions;
using q2::test::ServerProcess;
using q2::test::TempDir;

// How long a step may take before the test gives up. The waits end as soon as the step is
// seen; the margin is for a machine loaded with sanitizer builds running beside the test.
constexpr auto kPatience = 90s;

// Where the first run dies.
enum class Point {
    BeforeExecution,    // the receipt taken, nothing of it printed
    AfterTheFirstLine,  // one sale line printed
    AfterTheClose,      // the register closed the receipt, the result is not written yet
    DuringResultWait,   // the result written, the client has not taken it
};

const char* nameOf(Point p) {
    switch (p) {
        case Point::BeforeExecution: return "before execution";
        case Point::AfterTheFirstLine: return "after the first line";
        case Point::AfterTheClose: return "after the close";
        case Point::DuringResultWait: return "during the result wait";
    }
    return "?";
}

const std::string kDone = "VER=1.0\r\nRESULT= 0\r\n";

// Where the server's own file acts are cut (support/fault_points.h): right after its deletion
// has renamed the receipt aside, right after it has removed the file aside, and right before
// it removes the file aside once a copy of it stands under the receipt's name.
const FaultPoint kAfterSetAside{.only = "rename,.q2-rimozione", .at = "1", .fault = "kill-after"};
const FaultPoint kAfterRemoval{.only = "unlink,.q2-rimozione", .at = "1", .fault = "kill-after"};
const FaultPoint kBeforeDroppingAside{.only = "unlink,.q2-rimozione", .at = "1", .fault = "kill-before"};
// A full disk for the writes of a file (a part of its name), from the first one on or from the
// one that carries `bytes` on.
FaultPoint noSpaceFor(const std::string& name, const std::string& bytes = "") {
    return {.only = "write," + name + (bytes.empty() ? "" : ",data=" + bytes), .at = "1+", .fault = "enospc"};
}
// The environment of a server in `dir` with these fault points.
std::vector<std::string> faults(const TempDir& dir, std::vector<FaultPoint> points, bool copyOnly = false) {
    if (points.empty() && copyOnly) return q2::test::copyOnlyEnvironment();
    if (points.empty()) return {};
    return FaultPoints{.under = q2::test::serverFolders(dir.path()), .points = std::move(points), .copyOnly = copyOnly}
        .environment();
}

// The pending question as the restart asks it: begun, or with its close already sent.
const std::string kTold =
    "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato: potrebbe essere stato "
    "stampato in parte.\r\nSi desidera annullare l'emissione dello scontrino?";
const std::string kToldClosed =
    "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato e la chiusura era già stata "
    "inviata al registratore: potrebbe essere stato stampato per intero.\r\nSi desidera annullare l'emissione "
    "dello scontrino?";
// The question about a file that is not provably the one the journal knows (another inode,
// another device) with the bytes of a receipt that went to the register.
const std::string kToldDoubt =
    "Risulta uno scontrino pendente.\r\nUno scontrino con lo stesso contenuto è già stato inviato al registratore e "
    "non si può stabilire se sia questo: potrebbe essere già stato stampato.\r\nSi desidera annullare l'emissione "
    "dello scontrino?";
// The answer a cancelled pending receipt gets: its question, on one line.
std::string cancelledWith(const std::string& question) {
    std::string line = q2::cp(question);
    for (auto at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) line.replace(at, 2, " ");
    return "VER=1.0\r\nRESULT= 1\r\nMSG=" + line + "\r\n";
}

// A first run that executes `receipt`, answers it, and is killed once the till has taken the
// answer and the deletion has set the receipt aside.
void executeThenKillAfterSetAside(TempDir& dir, const std::string& receipt, std::vector<FaultPoint> alsoFaults = {}) {
    alsoFaults.insert(alsoFaults.begin(), kAfterSetAside);
    ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, alsoFaults)});
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
    q2::test::drop(dir, receipt);
    ASSERT_TRUE(
        q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience));
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));  // the deletion starts
    EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
}

// The till's side of one receipt: waits for its answer, takes it, and waits until the server
// has removed the receipt.
void takeAnswer(TempDir& dir, std::vector<std::string>& answers) {
    ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
    answers.push_back(readOr(dir, "exchange/RESULT1.RES"));
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
}

struct Row {
    Point point;
    int closes;          // documents the register closed, both runs together
    std::string told;    // the question the restart asked ("": none)
    std::string result;  // RESULT1.RES after the restart
    bool errCopy;        // the receipt was kept as SCONTR1.TXT.err
};

// An unattended till cancels a receipt that may be partly printed: it is answered with the
// question, and its .err copy stays; a receipt the journal knows as executed is neither run
// nor asked about: its result comes again.
const Row kRows[] = {
    {Point::BeforeExecution, 0, kTold, cancelledWith(kTold), true},
    {Point::AfterTheFirstLine, 0, kTold, cancelledWith(kTold), true},
    {Point::AfterTheClose, 1, kToldClosed, cancelledWith(kToldClosed), true},
    {Point::DuringResultWait, 1, "", kDone, false},
};

// The exchange folder copied back: each file has another inode, so nothing proves that it
// is the receipt the journal knows. The restart asks, and the unattended till's Yes answers it with the question; a
// result file left beside it stays as its answer (it was written for it) and no other is
// written.
const Row kRowsOnAnotherInode[] = {
    {Point::BeforeExecution, 0, kToldDoubt, cancelledWith(kToldDoubt), true},
    {Point::AfterTheFirstLine, 0, kToldDoubt, cancelledWith(kToldDoubt), true},
    {Point::AfterTheClose, 1, kToldDoubt, cancelledWith(kToldDoubt), true},
    {Point::DuringResultWait, 1, kToldDoubt, kDone, true},
};

// A register the server can be stopped at each point of a receipt on.
class Register {
public:
    virtual ~Register() = default;
    // Lines of QUILMERA2.INI and keys of the settings store besides MODEL, ID, PATH and LOG.
    virtual std::string model() const = 0;
    virtual std::string iniLines() const = 0;
    virtual std::string settingsLines() const = 0;
    virtual std::string receipt() const = 0;
    virtual ServerOptions firstRun() const { return {}; }
    // Before the receipt comes: makes the first run stop at `p` (not the result wait).
    virtual void arm(Point p, ServerProcess& server) = 0;
    // Waits until the first run stands at `p` (not the result wait).
    virtual bool reached(Point p, const TempDir& dir) = 0;
    virtual void afterKill() {}
    virtual int closes(const TempDir& dir) = 0;
};

// The test register on a terminal: each "§" line shows a box that waits for an answer.
class TestRegister : public Register {
public:
    std::string model() const override { return "0"; }
    std::string iniLines() const override { return ""; }
    std::string settingsLines() const override { return "COMPORT=0\n"; }
    std::string receipt() const override {
        return "§,1,PAUSA1\nN\nR,1,2.50,ACQUA,R1\n§,1,PAUSA2\nR,1,1.20,PANE,R2\nT,0,CONTANTE\n-\n§,1,PAUSA3\n";
    }
    ServerOptions firstRun() const override { return {.terminal = true}; }
    // The boxes before the one to stop at are answered ahead; the result wait comes after all three.
    void arm(Point p, ServerProcess& server) override {
        for (int i = 0; i < static_cast<int>(p); ++i) server.answer("o");
    }
    bool reached(Point p, const TempDir& dir) override {
        const std::string box = "PAUSA" + std::to_string(static_cast<int>(p) + 1);
        return q2::test::waitUntil([&] { return readOr(dir, "stdout.txt").find(box) != std::string::npos; }, kPatience);
    }
    // Each closed document ends with the register's serial number.
    int closes(const TempDir& dir) override {
        const std::string roll = readOr(dir, "prog/ANTEPRIMA.TXT");
        int n = 0;
        for (std::size_t at = roll.find("RT 25IAT123456"); at != std::string::npos; at = roll.find("RT 25IAT", at + 1))
            ++n;
        return n;
    }
};

// The Epson RT printer's simulator, silent on the command the run is to die at.
class EpsonRegister : public Register {
public:
    EpsonRegister() { sim_.runOnThread(); }
    ~EpsonRegister() override { sim_.stopThread(); }
    std::string model() const override { return "46"; }
    std::string iniLines() const override {
        return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n[46]\nTIMOUT=30\nINTERMSGDELAY=0\nDISPLAYON=0\n";
    }
    std::string settingsLines() const override { return "COMPORT=3\n"; }
    std::string receipt() const override {
        return "N\nR,1,2.50,ACQUA,R1\nR,1,1.20,PANE,R2\nT,0,CONTANTE\n-\n";
    }
    // Silent on the receipt's opening, on its second sale line, or on the question that
    // follows its close.
    void arm(Point p, ServerProcess&) override {
        sim_.paused([&] {
            sim_.clearRecord();
            if (p == Point::DuringResultWait) return;
            const Stop& stop = kStops[static_cast<int>(p)];
            if (stop.answered) sim_.on(stop.kind, EpsonAnswer::reply(), stop.answered);
            sim_.on(stop.kind, EpsonAnswer::of(EpsonAnswer::Kind::Silence));
        });
    }
    bool reached(Point p, const TempDir&) override {
        const Stop& stop = kStops[static_cast<int>(p)];
        return q2::test::waitUntil(
            [&] {
                return sim_.paused([&] { return sim_.commandsOf(stop.kind).size(); }) >
                       static_cast<std::size_t>(stop.answered);
            },
            kPatience);
    }
    void afterKill() override {
        sim_.paused([&] {
            sim_.clearScripts();
            sim_.discardPending();
        });
    }
    int closes(const TempDir&) override {
        return static_cast<int>(sim_.paused([&] { return sim_.commandsOf("1087").size(); }));
    }

private:
    struct Stop {
        const char* kind;
        int answered;  // frames of the kind answered before the silence
    };
    static constexpr Stop kStops[] = {{"1085", 0}, {"1080", 1}, {"2052", 0}};

    q2::CallbackPump pump_;  // never run: the thread polls
    EpsonSerialSim sim_{pump_, 10};
};

void writeSettings(const TempDir& dir, Register& reg) {
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini",
              q2::test::exchanged("[CONFIG]\nMODEL=" + reg.model() + "\n" + reg.settingsLines() + "ID=1\nPATH=" +
                                  dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI", q2::test::exchanged("[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\n" +
                                                        reg.iniLines()));
}

// What happens around the crash besides it.
struct Around {
    std::function<void(const TempDir&)> before{};     // before the first run starts
    std::function<void(const TempDir&)> meanwhile{};  // between the kill and the restart
    std::function<void()> after{};                     // at the end, before the folders go
    // The restart's terminal, and what is typed there; none: it runs without one.
    std::vector<std::string> answers{};
};

void killAndRestart(Register& reg, const Row& row, const Around& around = {}) {
    SCOPED_TRACE(nameOf(row.point));
    TempDir dir;
    struct After {
        const std::function<void()>& run;
        ~After() {
            if (run) run();
        }
    } after{around.after};
    writeSettings(dir, reg);
    if (around.before) around.before(dir);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
    {
        ServerProcess first(QUILMERA2_BINARY, dir, {}, reg.firstRun());
        if (reg.firstRun().terminal) first.answer("o");  // the test register's mode, at start-up
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        reg.arm(row.point, first);
        q2::test::drop(dir, q2::test::exchanged(reg.receipt()));
        // The result wait: the result written and journaled, the server waiting for the client.
        if (row.point == Point::DuringResultWait)
            ASSERT_TRUE(q2::test::waitUntil(
                [&] { return readOr(dir, "stdout.txt").find("attesa del prelievo del file RESULT1.RES") != std::string::npos; },
                kPatience));
        else
            ASSERT_TRUE(reg.reached(row.point, dir)) << readOr(dir, "stdout.txt");
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
    }
    reg.afterKill();
    if (around.meanwhile) around.meanwhile(dir);
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;

    ServerProcess second(QUILMERA2_BINARY, dir, {}, {.terminal = !around.answers.empty()});
    for (const std::string& a : around.answers) second.answer(a);
    // What the client finds: the result of a receipt the journal knows, taken as a client
    // does, the moment it is there: the server may still be starting, as it looks at a
    // receipt it finds waiting before it starts polling.
    if (row.result != kAbsent) {
        ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, kPatience))
            << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), row.result);
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    }
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
    if (row.result == kAbsent) {
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
    }
    EXPECT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);

    EXPECT_EQ(reg.closes(dir), row.closes);
    const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
    const auto pending = std::count_if(boxes.begin(), boxes.end(), [](const std::string& b) {
        return b.starts_with("Risulta uno scontrino pendente.");
    });
    EXPECT_EQ(pending, row.told.empty() ? 0 : 1) << ::testing::PrintToString(boxes);
    // On a terminal the box goes on with its choices.
    const auto asked = [&](const std::string& question) {
        return std::count_if(boxes.begin(), boxes.end(), [&](const std::string& b) {
            return b == question || b.starts_with(question + "\n");
        });
    };
    if (!row.told.empty()) {
        EXPECT_EQ(asked(row.told), 1) << ::testing::PrintToString(boxes);
    }
    EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), row.errCopy);
    if (row.errCopy) {
        EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), q2::test::exchanged(reg.receipt()));
        EXPECT_NE(readOr(dir, "prog/QUILMERA2.LOG").find("Scontrino pendente annullato: RESULT= 1 con il testo della domanda"),
                  std::string::npos);
    }
    if (row.told.empty()) {
        EXPECT_NE(readOr(dir, "prog/QUILMERA2.LOG").find("non viene eseguito di nuovo"), std::string::npos);
    }
}

// The receipts a deletion set aside in the exchange folder.
std::vector<std::string> setAside(const TempDir& dir) {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange")))
        if (e.path().filename().string().starts_with("SCONTR1.TXT.q2-rimozione")) found.push_back(e.path());
    return found;
}

// The server dies in the middle of a receipt's deletion, between the move aside and the
// removal (or the move back of a receipt the client had put over it). The restarted server
// removes the executed one where it lies, never printed again and never put back under the
// name; the new one, which no record names, is asked about where it lies: answered once, with
// the question, and not printed unasked.
TEST(CrashAndRestart, DeathBetweenTheTwoRenamesOfADeletion) {
    const std::string executed = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    const std::string next = "N\r\nR,1,1.20,PANE,R2\r\nT,0,CONTANTE\r\n-\r\n";
    const auto printed = [](const TempDir& dir, const std::string& article) {
        const std::string roll = readOr(dir, "prog/ANTEPRIMA.TXT");
        int n = 0;
        for (auto at = roll.find(article); at != std::string::npos; at = roll.find(article, at + 1)) ++n;
        return n;
    };
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "a new receipt over the executed one, set aside" : "the executed receipt set aside");
        TempDir dir;
        for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
        dir.write("config/QUILMERA2/settings.ini",
                  "[CONFIG]\r\nMODEL=0\r\nCOMPORT=0\r\nID=1\r\nPATH=" + dir.file("exchange") + "\r\nLOG=Y\r\n");
        dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\n");
        {
            ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {kAfterSetAside})});
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
            q2::test::drop(dir, executed);
            ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, kPatience));
            q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience);
            EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
            if (replaced) q2::test::drop(dir, next);
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));  // the deletion starts
            EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
        }
        ASSERT_EQ(setAside(dir).size(), 1u);
        EXPECT_EQ(dir.read("exchange/" + std::filesystem::path(setAside(dir).front()).filename().string()),
                  replaced ? next : executed);
        EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));

        ServerProcess second(QUILMERA2_BINARY, dir);
        if (replaced) {
            ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, kPatience))
                << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
            q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience);
            // Under the answered receipt's name aside, with bytes no record holds: nothing tells
            // whether it is a till's receipt or a file restored with an older journal; asked.
            EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"),
                      cancelledWith("Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello "
                                    "scontrino?"));
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        }
        EXPECT_TRUE(q2::test::waitUntil(
            [&] { return setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT"); }, kPatience))
            << readOr(dir, "prog/QUILMERA2.LOG");
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        second.stop();
        EXPECT_EQ(second.wait(kPatience), 0);

        EXPECT_EQ(printed(dir, "ACQUA"), 1);
        EXPECT_EQ(printed(dir, "PANE"), 0);
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), replaced);
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
        if (replaced) {
            // Asked about where it lies: never under the receipt's name.
            EXPECT_NE(log.find(q2::cp("Scontrino messo da parte durante un'eliminazione, trattato dove si trova")),
                      std::string::npos)
                << log;
        } else {
            // Removed where it lies: never back under the receipt's name.
            EXPECT_NE(log.find("non viene eseguito di nuovo"), std::string::npos) << log;
            EXPECT_NE(log.find("nessun risultato scritto, rimosso dove si trovava"), std::string::npos) << log;
        }
    }
}

// The test register's roll: how often `article` was printed.
int printedOn(const TempDir& dir, const std::string& article) {
    const std::string roll = readOr(dir, "prog/ANTEPRIMA.TXT");
    int n = 0;
    for (auto at = roll.find(article); at != std::string::npos; at = roll.find(article, at + 1)) ++n;
    return n;
}

void configureTestRegister(const TempDir& dir) {
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini",
              "[CONFIG]\r\nMODEL=0\r\nCOMPORT=0\r\nID=1\r\nPATH=" + dir.file("exchange") + "\r\nLOG=Y\r\n");
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\n");
}

// A receipt waits at start on a full disk, with no journal to tell whether it was begun:
// the unattended answer to the pending question keeps it as its ".err" copy before it goes,
// and that copy cannot be written. The receipt stays where it is, is asked about again, and
// is neither printed nor lost; killed and started again with room, the server finds it with
// the journal that first run wrote whole, which kept what that start learned: nothing tells
// whether it was begun (a run whose journal was lost may have printed it). It is asked about
// once more, and the unattended answer cancels it with the question, its copy kept now.
TEST(CrashAndRestart, AFullDiskAtStartLeavesThePendingReceiptWhereItIs) {
    const std::string receipt = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    TempDir dir;
    configureTestRegister(dir);
    dir.write("exchange/SCONTR1.TXT", receipt);
    {
        ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {noSpaceFor(".err")})});
        const auto asked = [&] {
            const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
            return std::count_if(boxes.begin(), boxes.end(),
                                 [](const std::string& b) { return b.starts_with("Risulta uno scontrino pendente."); });
        };
        ASSERT_TRUE(q2::test::waitUntil([&] { return asked() >= 3; }, kPatience)) << readOr(dir, "stdout.txt");
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
    }
    EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT"), receipt);
    EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT.err"));
    EXPECT_EQ(printedOn(dir, "ACQUA"), 0);
    const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_NE(log.find("No space left on device conservando lo scontrino errato"), std::string::npos) << log;

    // The journal, written whole since that start, still knows it as found at start and
    // never dealt with: asked about, never run unasked.
    ServerProcess second(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience))
        << readOr(dir, "stdout.txt");
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"),
              cancelledWith("Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?"));
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    EXPECT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);
    EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), receipt);
    EXPECT_EQ(printedOn(dir, "ACQUA"), 0);
    EXPECT_EQ(readOr(dir, "prog/QUILMERA2.LOG").find("mai iniziato"), std::string::npos);
}

// An executed receipt set aside by a server that died between the two renames of its
// deletion, with a journal that does not know it: emptied, or never told (a full disk for
// the journal). The restarted server puts it back before it looks for a pending receipt
// and asks about it: it is not printed a second time.
TEST(CrashAndRestart, AnExecutedReceiptSetAsideThatTheJournalDoesNotKnowIsAskedAbout) {
    const std::string executed = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    struct Case {
        const char* name;
        std::vector<FaultPoint> faults;
        bool empty;  // the journal emptied after the first run
    } cases[] = {
        {"journal emptied", {}, true},
        {"journal not written", {noSpaceFor("ESECUZIONI1.TXT")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        configureTestRegister(dir);
        executeThenKillAfterSetAside(dir, executed, c.faults);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
        if (c.empty) dir.write("prog/ESECUZIONI1.TXT", "");

        ServerProcess second(QUILMERA2_BINARY, dir);
        const auto started = [&] {
            const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
            return log.find("Server avviato") != log.rfind("Server avviato");
        };
        ASSERT_TRUE(q2::test::waitUntil(started, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
        second.stop();
        EXPECT_EQ(second.wait(kPatience), 0) << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");

        EXPECT_EQ(printedOn(dir, "ACQUA"), 1);
        EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), executed);
        const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [](const std::string& b) { return b.starts_with("Risulta uno scontrino pendente."); }),
                  1)
            << ::testing::PrintToString(boxes);
    }
}

// The register cannot be reached: the server ends (69) and its service manager starts it
// again. A receipt the till dropped meanwhile was never begun, and the journal says so: the
// first start that reaches the register prints it, once, without asking.
TEST(CrashAndRestart, AReceiptDroppedWhileTheRegisterWasUnreachableIsPrintedAtTheNextStart) {
    EpsonRegister reg;
    TempDir dir;
    writeSettings(dir, reg);
    const std::string ini = readOr(dir, "prog/QUILMERA2.INI");
    {
        ServerProcess first(QUILMERA2_BINARY, dir);
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        first.stop();
        EXPECT_EQ(first.wait(kPatience), 0);
    }
    // The adapter unplugged.
    std::string away = ini;
    away.replace(away.find("COM3="), 5, "COM3=" + dir.file("ttyUSB-assente") + "\r\nCOM9=");
    dir.write("prog/QUILMERA2.INI", away);
    {
        ServerProcess unreachable(QUILMERA2_BINARY, dir);
        EXPECT_EQ(unreachable.wait(kPatience), 69) << readOr(dir, "stdout.txt");
    }
    dir.write("exchange/SCONTR1.TXT", q2::test::exchanged(reg.receipt()));
    dir.write("prog/QUILMERA2.INI", ini);

    ServerProcess second(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience))
        << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    EXPECT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
    second.stop();
    EXPECT_EQ(second.wait(kPatience), 0);
    EXPECT_EQ(reg.closes(dir), 1);
    EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT.err"));
    const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
    for (const std::string& b : boxes) EXPECT_FALSE(b.starts_with("Risulta uno scontrino pendente.")) << b;
}

TEST(CrashAndRestart, TestRegister) {
    for (const Row& row : kRows) {
        TestRegister reg;
        killAndRestart(reg, row);
    }
}

TEST(CrashAndRestart, EpsonSerialPrinter) {
    for (const Row& row : kRows) {
        EpsonRegister reg;
        killAndRestart(reg, row);
    }
}

// Gives every file of the exchange folder a new inode, as a folder copied back, restored or
// mounted again from another disk does, keeping the files' times as such a copy must: the
// copies are made while the old files still hold their inodes, so no number is taken again.
void renewExchangeFiles(const TempDir& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange")))
        if (e.is_regular_file()) files.push_back(e.path());
    for (const auto& f : files) {
        std::filesystem::copy_file(f, f.string() + ".copia");
        std::filesystem::last_write_time(f.string() + ".copia", std::filesystem::last_write_time(f));
    }
    for (const auto& f : files) {
        struct stat before {};
        ASSERT_EQ(::stat(f.c_str(), &before), 0);
        std::filesystem::remove(f);
        std::filesystem::rename(f.string() + ".copia", f);
        struct stat after {};
        ASSERT_EQ(::stat(f.c_str(), &after), 0);
        ASSERT_NE(after.st_ino, before.st_ino) << f;
    }
}

// The exchange folder copied back with other inodes after the crash, the files' times kept:
// bytes and times do not prove that a file is the receipt the journal knows, so the restart
// asks about each (kRowsOnAnotherInode); nothing is printed twice.
TEST(CrashAndRestart, TheExchangeFolderCopiedBackWithOtherInodes) {
    for (const Row& row : kRowsOnAnotherInode) {
        TestRegister reg;
        killAndRestart(reg, row, {.meanwhile = renewExchangeFiles});
    }
}

// The output of a shell command, and whether it succeeded.
bool run(const std::string& command, std::string* output = nullptr) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return false;
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    if (output) *output = out;
    return status == 0;
}

// The exchange folder on an ext4 file system of its own, on a loop device; attached again
// after the crash to another loop device, which gives the folder another device number, as a
// USB disk or a share mounted again does. Needs root and loop devices: without them the test
// says why and is skipped.
class LoopFolder {
public:
    // `mkfsOptions`: what mkfs.ext4 is given besides the image (-I 128: inodes too small for
    // times finer than a second).
    explicit LoopFolder(std::string mkfsOptions = "") : mkfsOptions_(std::move(mkfsOptions)) {}
    ~LoopFolder() { release(); }
    void release() {
        if (!mountPoint_.empty()) run("umount " + mountPoint_);
        if (!device_.empty()) run("losetup -d " + device_);
        mountPoint_.clear();
        device_.clear();
    }
    void mount(const TempDir& dir) {
        if (::geteuid() != 0) GTEST_SKIP() << "a loop device needs root";
        image_ = dir.file("exchange.img");
        std::string out;
        if (!run("truncate -s 16M " + image_, &out) || !run("mkfs.ext4 -q -F " + mkfsOptions_ + " " + image_, &out))
            GTEST_SKIP() << "no ext4 image: " << out;
        attach();
        if (device_.empty()) return;
        mountPoint_ = dir.file("exchange");
        if (!run("mount " + device_ + " " + mountPoint_, &out)) {
            mountPoint_.clear();
            GTEST_SKIP() << "cannot mount " << device_ << ": " << out;
        }
        device_number_ = deviceOf(mountPoint_);
    }
    // Unmounted, attached to another loop device (the old one let go only afterwards) and
    // mounted again at the same place.
    void attachAgain(const TempDir&) {
        std::string out;
        ASSERT_TRUE(run("umount " + mountPoint_, &out)) << out;
        const std::string old = device_;
        attach();
        ASSERT_FALSE(device_.empty());
        ASSERT_NE(device_, old);
        ASSERT_TRUE(run("losetup -d " + old, &out)) << out;
        ASSERT_TRUE(run("mount " + device_ + " " + mountPoint_, &out)) << out;
        ASSERT_NE(deviceOf(mountPoint_), device_number_) << "the folder has another device number";
    }

private:
    void attach() {
        std::string out;
        if (!run("losetup -f --show " + image_, &out) || !out.starts_with("/dev/loop")) {
            device_.clear();
            GTEST_SKIP() << "no loop device: " << out;
        }
        device_ = out;
    }
    static dev_t deviceOf(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
    }
    std::string mkfsOptions_, image_, device_, mountPoint_;
    dev_t device_number_ = 0;
};

// Mounted again from another device: the same file system, known by its own id, which the
// new device number does not change; each file is still on its inode, and the restart knows
// it as it would without the remount (kRows): the receipt in its answer wait is answered
// again from the journal, not asked about.
TEST(CrashAndRestart, TheExchangeFolderMountedAgainFromAnotherLoopDevice) {
    for (const Row& row : kRows) {
        TestRegister reg;
        LoopFolder folder;
        killAndRestart(reg, row,
                       {.before = [&](const TempDir& dir) { folder.mount(dir); },
                        .meanwhile = [&](const TempDir& dir) { folder.attachAgain(dir); },
                        .after = [&] { folder.release(); }});
        if (::testing::Test::IsSkipped()) return;
    }
}

// An operator at the restart's terminal answers the pending question: Yes answers the receipt
// with the question and keeps its copy, nothing printed; No runs it, printed once.
TEST(CrashAndRestart, AnOperatorAnswersThePendingQuestionAtTheTerminal) {
    const Row rows[] = {
        {Point::AfterTheFirstLine, 0, kTold, cancelledWith(kTold), true},
        {Point::AfterTheFirstLine, 1, kTold, kDone, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.errCopy ? "yes" : "no");
        EpsonRegister reg;
        killAndRestart(reg, row, {.answers = {row.errCopy ? "s" : "n"}});
    }
}

// A receipt dropped while the server was down, with a journal that shows it never began: where
// an operator can answer (a terminal) it is asked about with the plain question, the log adding
// what the journal knows; Yes answers it with the question, No prints it. Without an operator
// it is printed unasked (AReceiptDroppedWhileTheRegisterWasUnreachableIsPrintedAtTheNextStart).
TEST(CrashAndRestart, ANeverBegunReceiptIsAskedAboutWhereAnOperatorCanAnswer) {
    const std::string question = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
    for (const char* typed : {"s", "n"}) {
        const bool cancelled = std::string(typed) == "s";
        SCOPED_TRACE(cancelled ? "yes" : "no");
        EpsonRegister reg;
        TempDir dir;
        writeSettings(dir, reg);
        {
            ServerProcess first(QUILMERA2_BINARY, dir);
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
            first.signal(SIGKILL);
            EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
        }
        dir.write("exchange/SCONTR1.TXT", q2::test::exchanged(reg.receipt()));

        ServerProcess second(QUILMERA2_BINARY, dir, {}, {.terminal = true});
        second.answer(typed);
        ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, kPatience))
            << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), cancelled ? cancelledWith(question) : kDone);
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        EXPECT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        second.stop();
        EXPECT_EQ(second.wait(kPatience), 0);

        EXPECT_EQ(reg.closes(dir), cancelled ? 0 : 1);
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), cancelled);
        const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [&](const std::string& b) { return b.starts_with(question + "\n"); }),
                  1)
            << ::testing::PrintToString(boxes);
        const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_NE(log.find("mai iniziato secondo il registro delle esecuzioni"), std::string::npos) << log;
    }
}

// A bar sells the same coffee twice: two receipt files with the same bytes are two sales.
// The till follows README step 1: it drops a receipt, takes its result, and drops the next one
// as soon as the previous file is gone. Each row adds one fault around the first coffee; in
// every row each coffee is printed once and answered once, for itself, and a repeated answer
// is the same answer.
TEST(CrashAndRestart, TheSameCoffeeSoldTwice) {
    const std::string coffee = "N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n";
    enum class Kill {
        None,
        AfterSetAside,     // the first coffee's deletion cut between its two steps
        AsResultAppears,   // the first coffee's result just visible
        InTheResultWait,   // the first coffee answered, the server waiting for the till
        AfterRemoval,      // the first coffee removed and recorded so, the server stopped
    };
    struct Case {
        const char* name;
        std::vector<FaultPoint> faults;  // of both runs
        Kill kill;
        bool remount;  // the exchange folder attached again from another loop device meanwhile
        bool wholeSeconds = false;  // the exchange folder on ext4 with 128-byte inodes
        // The second coffee, dropped before the restart, carries the first one's time (a copy
        // made with cp -p, a template, or whole seconds within the same second).
        bool firstsTime = false;
        // While the server is down the till removes the first coffee, its answer taken, and
        // writes the next one, which the file system gives the freed inode number (ext4 with
        // birth times).
        bool inodeTakenAgain = false;
    } cases[] = {
        {"no fault", {}, Kill::None, false},
        {"killed after the set-aside", {}, Kill::AfterSetAside, false},
        // The next coffee with the time of the one set aside: never taken for it nor answered
        // from the journal. The first one recorded removed before its name was freed, and
        // nothing of it ever put back under the name where hard links are, it is a sale of its
        // own, printed.
        {"killed after the set-aside, the next coffee with the first one's time", {}, Kill::AfterSetAside, false,
         false, true},
        // start-up, "in corso", "chiusura inviata" and "eseguito" find room; "rimosso" does not.
        {"\"rimosso\" not written", {noSpaceFor("ESECUZIONI1.TXT", "rimosso")}, Kill::None, false},
        {"the program folder full from the start", {noSpaceFor("ESECUZIONI1.TXT")}, Kill::None, false},
        {"killed as the result appears", {}, Kill::AsResultAppears, false},
        // Its answer read, the server killed in its wait for the till: at the restart the very
        // file, never removed and on its inode, is that receipt whatever its time's grain.
        {"killed in the result wait, whole seconds", {}, Kill::InTheResultWait, false, true},
        // Found at start after the first coffee's recorded removal, the next one with its
        // time (whole seconds): a sale of its own.
        {"stopped after the removal, the next coffee with the first one's time, whole seconds", {}, Kill::AfterRemoval,
         false, true, true},
        {"stopped after the removal, the next coffee with the first one's time", {}, Kill::AfterRemoval, false, false,
         true},
        // Another device, the same file system: the first coffee is still the receipt the
        // journal knows, answered again from it.
        {"the folder attached again from another loop device", {}, Kill::InTheResultWait, true},
        // The very inode number, the same bytes, another file: its birth time says so, and it
        // is asked about (unattended: RESULT= 1 with the question), never answered from the
        // journal. Last: a file system that gives another inode skips the rest of the table.
        {"killed in the result wait, the next coffee on the first one's inode number", {}, Kill::InTheResultWait,
         false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LoopFolder folder(c.wholeSeconds ? "-I 128" : "");
        configureTestRegister(dir);
        if (c.remount || c.wholeSeconds || c.inodeTakenAgain) {
            folder.mount(dir);
            if (::testing::Test::IsSkipped()) return;
        }
        // The first coffee's time, as it was set aside or before it went.
        std::filesystem::file_time_type firstTime{};
        const auto dropWithFirstsTime = [&] {
            dir.write("exchange/SCONTR1.TXT.tmp", coffee);
            std::filesystem::last_write_time(dir.file("exchange/SCONTR1.TXT.tmp"), firstTime);
            std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), dir.file("exchange/SCONTR1.TXT"));
        };
        std::vector<std::string> answers;
        // The till's side: waits for the answer, reads it and takes it.
        const auto answer = [&] {
            EXPECT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); },
                                            kPatience))
                << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
            answers.push_back(readOr(dir, "exchange/RESULT1.RES"));
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        };
        const auto gone = [&] {
            return q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience);
        };
        std::vector<FaultPoint> firstFaults = c.faults;
        if (c.kill == Kill::AfterSetAside) firstFaults.insert(firstFaults.begin(), kAfterSetAside);
        const std::vector<std::string> firstEnv = faults(dir, firstFaults);
        bool killed = false;
        {
            ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = firstEnv});
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
            q2::test::drop(dir, coffee);
            ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, kPatience));
            firstTime = std::filesystem::last_write_time(dir.file("exchange/SCONTR1.TXT"));
            if (c.kill == Kill::AsResultAppears) {
                ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, kPatience));
                first.signal(SIGKILL);
                EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
                killed = true;
            }
            answer();
            if (c.kill == Kill::InTheResultWait) {
                first.signal(SIGKILL);
                EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
                killed = true;
            }
            if (c.kill == Kill::AfterSetAside) {
                EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
                killed = true;
            }
            if (c.kill == Kill::AfterRemoval) {
                ASSERT_TRUE(gone()) << readOr(dir, "prog/QUILMERA2.LOG");
                ASSERT_TRUE(q2::test::waitUntil(
                    [&] { return readOr(dir, "prog/ESECUZIONI1.TXT").find("rimosso") != std::string::npos; },
                    kPatience));
                first.stop();
                EXPECT_EQ(first.wait(kPatience), 0);
                killed = true;
                dropWithFirstsTime();
            } else if (!killed) {
                // The next coffee as soon as the first is gone.
                ASSERT_TRUE(gone()) << readOr(dir, "prog/QUILMERA2.LOG");
                q2::test::drop(dir, coffee);
                answer();
                EXPECT_TRUE(gone());
                first.stop();
                EXPECT_EQ(first.wait(kPatience), 0);
            } else if (c.kill == Kill::AfterSetAside) {
                // Gone from under its name: the till sells the next coffee before the restart.
                EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
                if (c.firstsTime)
                    dropWithFirstsTime();
                else
                    q2::test::drop(dir, coffee);
            }
        }
        if (killed) {
            if (c.remount) folder.attachAgain(dir);
            if (c.inodeTakenAgain) {
                const auto before = q2::files::identityOf(dir.file("exchange/SCONTR1.TXT"));
                ASSERT_TRUE(before);
                std::filesystem::remove(dir.file("exchange/SCONTR1.TXT"));
                dir.write("exchange/SCONTR1.TXT", coffee);
                const auto after = q2::files::identityOf(dir.file("exchange/SCONTR1.TXT"));
                ASSERT_TRUE(after);
                if (after->inode != before->inode || after->bornNs == 0) {
                    GTEST_SKIP() << "row \"" << c.name << "\" skipped: "
                                 << (after->inode != before->inode ? "the file system gave another inode number"
                                                                   : "the file system tells no birth times");
                }
                ASSERT_NE(after->bornNs, before->bornNs);
            }
            ServerProcess second(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, c.faults)});
            // The first coffee still there is answered again, the same; the second, dropped
            // before the restart, is a sale of its own.
            answer();
            ASSERT_TRUE(gone()) << readOr(dir, "prog/QUILMERA2.LOG");
            if (c.kill != Kill::AfterSetAside && c.kill != Kill::AfterRemoval) {
                q2::test::drop(dir, coffee);
                answer();
                EXPECT_TRUE(gone());
            }
            // The first coffee, set aside, comes back and goes without a print.
            EXPECT_TRUE(q2::test::waitUntil(
                [&] {
                    for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange"))) {
                        const std::string name = e.path().filename().string();
                        if (name.starts_with("SCONTR1.TXT") && !name.ends_with(".err")) return false;
                    }
                    return true;
                },
                kPatience))
                << readOr(dir, "prog/QUILMERA2.LOG");
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
            second.stop();
            EXPECT_EQ(second.wait(kPatience), 0);
        }
        if (c.remount || c.wholeSeconds || c.inodeTakenAgain) folder.release();

        const bool asked = c.inodeTakenAgain;
        EXPECT_EQ(printedOn(dir, "CAFFE"), 2) << readOr(dir, "prog/QUILMERA2.LOG");
        // The first coffee on the freed inode number is asked about: the unattended till's Yes
        // answers it with the question, the answer of a receipt that may have printed.
        std::vector<std::string> expected(killed && c.kill != Kill::AfterSetAside && c.kill != Kill::AfterRemoval ? 3 : 2,
                                          kDone);
        if (asked) expected[1] = cancelledWith(kToldDoubt);
        EXPECT_EQ(answers, expected) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
        EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                [](const std::string& b) { return b.starts_with("Risulta uno scontrino pendente."); }),
                  asked ? 1 : 0)
            << ::testing::PrintToString(boxes);
        EXPECT_EQ(readOr(dir, "prog/QUILMERA2.LOG").find("ricomparso"), std::string::npos);
    }
}


// No pending question was asked in the server's output.
void expectNoPendingQuestion(const TempDir& dir) {
    for (const std::string& b : q2::test::boxesIn(readOr(dir, "stdout.txt")))
        EXPECT_FALSE(b.starts_with("Risulta uno scontrino pendente.")) << b;
}

// Killed between the two renames of an executed receipt's deletion, after the till had taken
// its answer: the restarted server puts it back and it goes without a second answer (nobody
// waits for one, and a till that has dropped its next receipt would take it for that one's),
// also where no result file could be written at all; nothing is printed again.
TEST(CrashAndRestart, AnExecutedReceiptPutBackAtStartGoesWithoutAnotherAnswer) {
    const std::string executed = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    TempDir dir;
    configureTestRegister(dir);
    executeThenKillAfterSetAside(dir, executed);
    if (HasFatalFailure()) return;
    {
        ServerProcess second(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {noSpaceFor("RESULT1.RES")})});
        const auto started = [&] {
            const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
            return log.find("Server avviato") != log.rfind("Server avviato");
        };
        ASSERT_TRUE(q2::test::waitUntil(started, kPatience)) << readOr(dir, "prog/QUILMERA2.LOG");
        second.stop();
        EXPECT_EQ(second.wait(kPatience), 0);
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange")))
        EXPECT_FALSE(e.path().filename().string().starts_with("SCONTR1.TXT")) << e.path();
    EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
    EXPECT_EQ(printedOn(dir, "ACQUA"), 1);
    const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_NE(log.find("nessun risultato scritto"), std::string::npos) << log;
    expectNoPendingQuestion(dir);
}

// Kills `server` once it waits for the till to take the answer it wrote, and takes that
// answer (RESULT= 0) as the till does as the server dies.
void killInTheResultWaitAndTakeTheAnswer(const TempDir& dir, ServerProcess& server) {
    ASSERT_TRUE(q2::test::waitUntil(
        [&] { return readOr(dir, "stdout.txt").find("attesa del prelievo del file RESULT1.RES") != std::string::npos; },
        kPatience))
        << readOr(dir, "prog/QUILMERA2.LOG");
    server.signal(SIGKILL);
    EXPECT_EQ(server.wait(kPatience), 128 + SIGKILL);
    EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
}

// A receipt found at start is judged at start, whoever wrote it: one written by the till's own
// account, on which the server gets no lease, is judged on the journal as the previous run
// left it, not on the journal start-up makes whole afterwards. The first run prints it and
// dies in its wait for the till; the journal then goes (missing, emptied) or a record of it
// failed on the way. The restart cannot tell whether it was printed: it asks, and the
// unattended till's Yes answers it with the question. Nothing is printed twice, and the
// till's receipt gets what the server's own would.
TEST(CrashAndRestart, AnotherAccountsReceiptAtStartIsJudgedAsTheServersOwn) {
    std::string why;
    const auto accounts = q2::test::twoAccounts(&why);
    if (!accounts) GTEST_SKIP() << why;
    const std::string receipt = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    const std::string question = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
    enum class Journal { Missing, Emptied, RecordFailed };
    struct Case {
        const char* name;
        Journal journal;
    } cases[] = {
        {"the journal missing", Journal::Missing},
        {"the journal emptied", Journal::Emptied},
        {"a record of the journal failed", Journal::RecordFailed},
    };
    for (const Case& c : cases) {
        for (bool tills : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tills ? ", the till's receipt" : ", the server's own receipt"));
            const q2::test::Account server = accounts->server;
            const q2::test::Account owner = tills ? accounts->till : accounts->server;
            TempDir dir;
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            configureTestRegister(dir);
            q2::test::giveTo(dir.file("prog"), server, 0755);
            q2::test::giveTo(dir.file("config"), server, 0755);
            q2::test::giveTo(dir.file("exchange"), server, 02770);
            const auto write = [&] {
                ASSERT_TRUE(q2::test::runAs(owner, [&] {
                    dir.write("exchange/SCONTR1.TXT.tmp", receipt);
                    std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), dir.file("exchange/SCONTR1.TXT"));
                }));
            };
            {
                // Start-up, "in corso" find room; "chiusura inviata" does not.
                std::vector<std::string> env;
                if (c.journal == Journal::RecordFailed) {
                    env = FaultPoints{.under = q2::test::serverFolders(dir.path()),
                                      .points = {noSpaceFor("ESECUZIONI1.TXT", "chiusura inviata")},
                                      .libraries = dir.file("bin")}
                              .environment();
                }
                ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = env, .account = server});
                ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
                write();
                killInTheResultWaitAndTakeTheAnswer(dir, first);
            }
            if (HasFatalFailure()) return;
            EXPECT_EQ(printedOn(dir, "ACQUA"), 1);
            if (c.journal == Journal::Missing) std::filesystem::remove(dir.file("prog/ESECUZIONI1.TXT"));
            if (c.journal == Journal::Emptied) {
                ASSERT_TRUE(q2::test::runAs(server, [&] { dir.write("prog/ESECUZIONI1.TXT", ""); }));
            }
            if (c.journal == Journal::RecordFailed) {
                EXPECT_EQ(readOr(dir, "prog/ESECUZIONI1.TXT").find("in corso"), std::string::npos)
                    << "the journal stopped vouching";
            }

            ServerProcess second(QUILMERA2_BINARY, dir, {}, {.account = server});
            ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); },
                                            kPatience))
                << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
            EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), cancelledWith(question));
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
            EXPECT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
            second.stop();
            EXPECT_EQ(second.wait(kPatience), 0);

            EXPECT_EQ(printedOn(dir, "ACQUA"), 1) << readOr(dir, "prog/QUILMERA2.LOG");
            EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), receipt);
            const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
            EXPECT_EQ(log.find("mai iniziato"), std::string::npos) << log;
            const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
            EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                                    [&](const std::string& b) { return b.starts_with(question); }),
                      1)
                << ::testing::PrintToString(boxes);
        }
    }
}


// A bar sells the same coffee again and again at till speed: each file dropped as soon as the
// previous one is gone. Where the file system keeps whole seconds (ext4 with 128-byte inodes
// on a loop device), and where each file's time is 30 s behind (a share whose clock lags),
// and where the till prepared every coffee before the first was begun and renames each in
// when its turn comes, the times cannot tell the coffees apart; the server's own removal,
// recorded, does: each coffee is printed once and answered RESULT= 0, none asked about.
TEST(CrashAndRestart, IdenticalCoffeesAtTillSpeedWhereFileTimesCannotTellThemApart) {
    const std::string coffee = "N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n";
    constexpr int kCoffees = 5;
    struct Case {
        const char* name;
        bool wholeSeconds;  // the exchange folder on ext4 with 128-byte inodes
        std::chrono::seconds behind;  // each file's time set back so much before it is renamed in
        bool preparedAhead = false;   // all written in the till's folder before the first is sold
    } cases[] = {
        {"ext4 with whole-second times", true, std::chrono::seconds(0)},
        {"each file's time 30 s behind", false, std::chrono::seconds(30)},
        {"each prepared before the first was begun, renamed in", false, std::chrono::seconds(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LoopFolder folder("-I 128");
        configureTestRegister(dir);
        if (c.wholeSeconds) {
            folder.mount(dir);
            if (::testing::Test::IsSkipped()) return;
        }
        if (c.preparedAhead) {
            std::filesystem::create_directories(dir.file("till"));
            // Each with a time of its own (files written within one tick of the kernel's clock
            // share theirs), all before the first is sold.
            for (int n = 0; n < kCoffees; ++n) {
                const std::string name = "till/" + std::to_string(n) + ".txt";
                dir.write(name, coffee);
                std::filesystem::last_write_time(dir.file(name), std::filesystem::last_write_time(dir.file(name)) -
                                                                     std::chrono::milliseconds(100 * (kCoffees - n)));
            }
        }
        ServerProcess server(QUILMERA2_BINARY, dir);
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        std::vector<std::string> answers;
        for (int n = 0; n < kCoffees; ++n) {
            const std::string temporary =
                c.preparedAhead ? dir.file("till/" + std::to_string(n) + ".txt") : dir.file("exchange/SCONTR1.TXT.tmp");
            if (!c.preparedAhead) dir.write("exchange/SCONTR1.TXT.tmp", coffee);
            if (c.behind.count())
                std::filesystem::last_write_time(temporary, std::filesystem::last_write_time(temporary) - c.behind);
            if (c.wholeSeconds) {
                struct stat st {};
                ASSERT_EQ(::stat(temporary.c_str(), &st), 0);
                ASSERT_EQ(st.st_mtim.tv_nsec, 0) << "the file system keeps finer times";
            }
            std::filesystem::rename(temporary, dir.file("exchange/SCONTR1.TXT"));
            takeAnswer(dir, answers);
            if (HasFatalFailure()) return;
        }
        server.stop();
        EXPECT_EQ(server.wait(kPatience), 0);
        EXPECT_EQ(answers, std::vector<std::string>(kCoffees, kDone));
        EXPECT_EQ(printedOn(dir, "CAFFE"), kCoffees) << readOr(dir, "prog/QUILMERA2.LOG");
        expectNoPendingQuestion(dir);
        if (c.wholeSeconds) folder.release();
    }
}

// A file's modification time as the journal writes it.
long long modifiedNsOf(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

// A journal of an earlier form, left by an older server stopped in its wait for the till,
// knows the coffee waiting at start as executed: it is answered again from the journal, RESULT=
// 0 as the till may already have read, neither printed nor asked about. The first form knew
// the file's device and inode; the third knew only its bytes and time, and the upgrade
// finds them on the file still there. The next identical coffee, sold once that one has gone,
// is a sale of its own: printed and answered RESULT= 0.
TEST(CrashAndRestart, TheNextIdenticalSaleAfterAnUpgradeFromAnEarlierFormIsPrinted) {
    const std::string coffee = "N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n";
    // The journal's text for the coffee `st` describes, under `path`.
    using Form = std::string (*)(const std::string& coffee, const struct stat& st, const std::string& path);
    const struct {
        const char* name;
        Form form;
    } forms[] = {
        {"the first form",
         [](const std::string& bytes, const struct stat& st, const std::string& path) {
             // Its 64-bit checksum (FNV-1a) of the bytes.
             std::uint64_t checksum = 14695981039346656037ULL;
             for (unsigned char ch : bytes) checksum = (checksum ^ ch) * 1099511628211ULL;
             char hex[17];
             std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checksum));
             return "QUILMERA2 ESECUZIONI 1\r\neseguito\t" + std::to_string(st.st_dev) + "\t" +
                    std::to_string(st.st_ino) + "\t" + std::to_string(st.st_size) + "\t" +
                    std::to_string(modifiedNsOf(st)) + "\t" + hex + "\t0\t" + path + "\t\r\n";
         }},
        {"the third form",
         [](const std::string& bytes, const struct stat& st, const std::string& path) {
             // State, size, SHA-256, time, when it was begun, result, path, message.
             return "QUILMERA2 ESECUZIONI 3\r\neseguito\t" + std::to_string(st.st_size) + "\t" +
                    q2::sha256Hex(bytes) + "\t" + std::to_string(modifiedNsOf(st)) + "\t" +
                    std::to_string(modifiedNsOf(st) + 1'000'000'000LL) + "\t0\t" + path + "\t\r\n";
         }},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        configureTestRegister(dir);
        dir.write("exchange/SCONTR1.TXT", coffee);
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("exchange/SCONTR1.TXT").c_str(), &st), 0);
        dir.write("prog/ESECUZIONI1.TXT", f.form(coffee, st, dir.file("exchange/SCONTR1.TXT")));

        ServerProcess server(QUILMERA2_BINARY, dir);
        std::vector<std::string> answers;
        const auto answer = [&] { takeAnswer(dir, answers); };
        answer();
        if (HasFatalFailure()) return;
        EXPECT_EQ(printedOn(dir, "CAFFE"), 0);
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        q2::test::drop(dir, coffee);
        answer();
        if (HasFatalFailure()) return;
        server.stop();
        EXPECT_EQ(server.wait(kPatience), 0);
        EXPECT_EQ(answers, std::vector<std::string>(2, kDone));
        EXPECT_EQ(printedOn(dir, "CAFFE"), 1) << readOr(dir, "prog/QUILMERA2.LOG");
        expectNoPendingQuestion(dir);
        const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_NE(log.find("non viene eseguito di nuovo"), std::string::npos) << log;
    }
}


// A till that makes each receipt with `cp -p` from a template: every coffee has the
// template's bytes and time, as two files written within one tick of the clock, or a receipt
// copied back with its times after it was removed. Nothing proves that any of them is the
// receipt the server removed: each is a sale, printed and answered RESULT= 0, none asked
// about, none answered from the journal.
TEST(CrashAndRestart, ReceiptsCopiedFromATemplateKeepingItsTimeAreEachASale) {
    const std::string coffee = "N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n";
    constexpr int kCoffees = 4;
    TempDir dir;
    configureTestRegister(dir);
    dir.write("modello.txt", coffee);
    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
    std::vector<std::string> answers;
    for (int n = 0; n < kCoffees; ++n) {
        ASSERT_TRUE(run("cp -p " + dir.file("modello.txt") + " " + dir.file("exchange/SCONTR1.TXT")));
        takeAnswer(dir, answers);
        if (HasFatalFailure()) return;
    }
    server.stop();
    EXPECT_EQ(server.wait(kPatience), 0);
    EXPECT_EQ(answers, std::vector<std::string>(kCoffees, kDone));
    EXPECT_EQ(printedOn(dir, "CAFFE"), kCoffees) << readOr(dir, "prog/QUILMERA2.LOG");
    expectNoPendingQuestion(dir);
    const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(log.find("non viene eseguito di nuovo"), std::string::npos) << log;
}

// A time change alone (a touch: the same inode, the same bytes) while the receipt runs or
// while its answer waits for the till: it is the same receipt, never removed. It is printed
// once, answered once, and removed as that receipt.
TEST(CrashAndRestart, AReceiptTouchedWhileItRunsOrItsAnswerWaitsIsPrintedOnce) {
    for (bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "touched while it runs" : "touched while its answer waits");
        TempDir dir;
        configureTestRegister(dir);
        ServerProcess server(QUILMERA2_BINARY, dir, {}, {.terminal = true});
        server.answer("o");  // the test register's mode, at start-up
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        q2::test::drop(dir, "N\r\nR,1,1.00,CAFFE,R1\r\n§,1,PAUSA1\r\nT,0,CONTANTE\r\n-\r\n");
        const auto touch = [&] {
            const auto path = dir.file("exchange/SCONTR1.TXT");
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 3s);
        };
        ASSERT_TRUE(q2::test::waitUntil(
            [&] { return readOr(dir, "stdout.txt").find("PAUSA1") != std::string::npos; }, kPatience))
            << readOr(dir, "stdout.txt");
        if (whileRunning) touch();
        server.answer("o");
        ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); },
                                        kPatience))
            << readOr(dir, "prog/QUILMERA2.LOG");
        if (!whileRunning) touch();
        std::vector<std::string> answers;
        takeAnswer(dir, answers);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        // A look or two more: nothing comes back.
        std::this_thread::sleep_for(300ms);
        server.stop();
        EXPECT_EQ(server.wait(kPatience), 0);
        EXPECT_EQ(answers, std::vector<std::string>{kDone});
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(printedOn(dir, "CAFFE"), 1) << readOr(dir, "prog/QUILMERA2.LOG");
        const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(log.find("Nuovo scontrino al posto di quello elaborato"), std::string::npos) << log;
    }
}

// The exchange folder on a small tmpfs of its own, which a filler file fills to the last
// page, as a till's disk or share runs full; the program folder, with the journal and the
// register's roll, stays on the disk beside it, as it does where the server is installed.
// Needs root: without it the test says why and is skipped.
class SmallExchangeFolder {
public:
    ~SmallExchangeFolder() { release(); }
    void mount(const TempDir& dir) {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as the exchange folder needs root";
        std::string out;
        if (!run("mount -t tmpfs -o size=256k,mode=0755 q2-scambio " + dir.file("exchange"), &out))
            GTEST_SKIP() << "cannot mount a tmpfs: " << out;
        mountPoint_ = dir.file("exchange");
        filler_ = dir.file("exchange/riempimento");
    }
    // Written until the file system refuses another byte: no file with any content fits after it.
    void fill() {
        const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << filler_;
        const std::string block(4096, 'x');
        ssize_t n = 0;
        while ((n = ::write(fd, block.data(), block.size())) > 0) {
        }
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(n, -1);
        ASSERT_EQ(error, ENOSPC);
    }
    void giveSpaceBack() { std::filesystem::remove(filler_); }
    // Lazily: a server still holding a file there cannot keep the mount behind.
    void release() {
        if (!mountPoint_.empty()) run("umount -l " + mountPoint_);
        mountPoint_.clear();
    }

private:
    std::string mountPoint_, filler_;
};

// The exchange folder full as the register prints: the result cannot be written. A receipt the
// register printed is owed its answer whatever becomes of the file: the till may take it back
// (by README step 1 it would then conclude that it was never begun) and even drop its next sale
// in its place. Once space comes back the owed RESULT= 0 is written, once; no other receipt is
// taken before it is written and taken, and nothing is printed twice. The next sale then prints
// once with its own answer.
TEST(CrashAndRestart, AnAnswerOwedForAPrintedReceiptIsWrittenOnceTheFullFolderHasRoom) {
    const std::string printed = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    const std::string next = "N\r\nR,1,1.20,PANE,R2\r\nT,0,CONTANTE\r\n-\r\n";
    struct Case {
        const char* name;
        bool withdrawn;      // the till deletes the receipt while its answer cannot be written
        bool nextMeanwhile;  // and renames its next sale in before space comes back
        // The server is killed while the answer is owed and the receipt withdrawn, and started
        // again once there is room.
        bool killed = false;
    } cases[] = {
        {"withdrawn, the next sale dropped in its place while the folder is full", true, true},
        {"withdrawn, nothing in its place", true, false},
        {"left where it is", false, false},
        {"withdrawn, nothing in its place, killed, restarted", true, false, true},
        {"withdrawn, the next sale dropped in its place, killed, restarted", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SmallExchangeFolder folder;
        configureTestRegister(dir);
        folder.mount(dir);
        if (::testing::Test::IsSkipped()) return;
        std::optional<ServerProcess> server(std::in_place, QUILMERA2_BINARY, dir);
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        // Written while there is room, renamed in once there is none.
        dir.write("exchange/SCONTR1.TXT.tmp", printed);
        if (c.nextMeanwhile) dir.write("exchange/prossimo.tmp", next);
        folder.fill();
        if (HasFatalFailure()) return;
        std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), dir.file("exchange/SCONTR1.TXT"));

        const auto log = [&] { return readOr(dir, "prog/QUILMERA2.LOG"); };
        ASSERT_TRUE(q2::test::waitUntil([&] { return log().find("File di RES non scritto") != std::string::npos; },
                                        kPatience))
            << log();
        EXPECT_EQ(printedOn(dir, "ACQUA"), 1);
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));

        if (c.withdrawn) {
            // The till deletes it, keeping a copy of its own on the same file system (a link):
            // the pages the receipt held stay taken and the folder stays full.
            std::filesystem::create_hard_link(dir.file("exchange/SCONTR1.TXT"), dir.file("exchange/ritirato.txt"));
            std::filesystem::remove(dir.file("exchange/SCONTR1.TXT"));
            if (c.nextMeanwhile)
                std::filesystem::rename(dir.file("exchange/prossimo.tmp"), dir.file("exchange/SCONTR1.TXT"));
            // A few more looks with the folder full: the answer tried again each time, no
            // other receipt taken.
            const auto failures = [&] {
                const std::string text = log();
                int n = 0;
                for (auto at = text.find("scrivendo il file di RES"); at != std::string::npos;
                     at = text.find("scrivendo il file di RES", at + 1))
                    ++n;
                return n;
            };
            const int before = failures();
            ASSERT_TRUE(q2::test::waitUntil([&] { return failures() >= before + 3; }, kPatience)) << log();
            EXPECT_EQ(printedOn(dir, "PANE"), 0);
            EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        }
        if (c.killed) {
            server->signal(SIGKILL);
            server->wait(kPatience);
        }

        folder.giveSpaceBack();
        if (c.killed) server.emplace(QUILMERA2_BINARY, dir);
        std::vector<std::string> answers;
        // The till's side: waits for an answer and takes it, having seen what stands beside it.
        const auto answer = [&](const std::function<void()>& seen) {
            ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); },
                                            kPatience))
                << log();
            answers.push_back(readOr(dir, "exchange/RESULT1.RES"));
            seen();
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        };
        answer([&] {
            // The next sale waits while the owed answer stands.
            EXPECT_EQ(printedOn(dir, "PANE"), 0);
            if (c.nextMeanwhile) {
                EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT"), next);
            }
        });
        if (HasFatalFailure()) return;
        if (!c.withdrawn) {
            ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience)) << log();
        }
        if (!c.nextMeanwhile) {
            ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience)) << log();
            q2::test::drop(dir, next);
        }
        // The next sale's answer comes after its print: an owed answer written again would
        // stand here before it.
        answer([&] { EXPECT_EQ(printedOn(dir, "PANE"), 1); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience)) << log();
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        server->stop();
        EXPECT_EQ(server->wait(kPatience), 0);

        EXPECT_EQ(answers, std::vector<std::string>(2, kDone)) << log();
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(printedOn(dir, "ACQUA"), 1) << log();
        EXPECT_EQ(printedOn(dir, "PANE"), 1) << log();
        expectNoPendingQuestion(dir);
        if (c.withdrawn) {
            EXPECT_NE(log().find(q2::cp("File di RES scritto per lo scontrino già inviato al registratore")),
                      std::string::npos)
                << log();
        }
    }
}

// A receipt printed and answered RESULT= 0, the server killed in its wait for the till, and
// the journal gone: emptied (as the server empties it when a record cannot be written) or
// missing. The next start cannot tell whether it was printed and asks about it. Whatever ends
// that start before the receipt has gone its way (a stop while the question waits on a
// terminal, a kill while its copy cannot be kept in a full folder, a kill while another
// account's receipt settles), what the start learned stays in the journal: the start after
// it asks again, and the unattended answer cancels it with the question. It is never
// printed a second time.
TEST(CrashAndRestart, AReceiptFoundAtStartIsNeverForgotten) {
    const std::string receipt = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    const std::string question = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
    enum class Journal { Missing, Emptied };
    enum class Ends {
        StoppedAtTheQuestion,        // SIGTERM while the question waits on the terminal
        KilledWithoutRoomForItsCopy, // the unattended Yes cannot keep its .err copy
        KilledWhileItSettles,        // another account's receipt, in its quiet seconds
    };
    struct Case {
        const char* name;
        Journal journal;
        Ends ends;
    } cases[] = {
        {"the journal missing, stopped at the question", Journal::Missing, Ends::StoppedAtTheQuestion},
        {"the journal emptied, stopped at the question", Journal::Emptied, Ends::StoppedAtTheQuestion},
        {"the journal missing, no room for the copy", Journal::Missing, Ends::KilledWithoutRoomForItsCopy},
        {"the journal emptied, no room for the copy", Journal::Emptied, Ends::KilledWithoutRoomForItsCopy},
        // Last: without root the rest of the table is skipped.
        {"the journal missing, another account's receipt settling", Journal::Missing, Ends::KilledWhileItSettles},
        {"the journal emptied, another account's receipt settling", Journal::Emptied, Ends::KilledWhileItSettles},
    };
    std::string why;
    const auto accounts = q2::test::twoAccounts(&why);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool twoAccounts = c.ends == Ends::KilledWhileItSettles;
        if (twoAccounts && !accounts) GTEST_SKIP() << why;
        TempDir dir;
        configureTestRegister(dir);
        std::optional<q2::test::Account> server;
        if (twoAccounts) {
            server = accounts->server;
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            q2::test::giveTo(dir.file("prog"), *server, 0755);
            q2::test::giveTo(dir.file("config"), *server, 0755);
            q2::test::giveTo(dir.file("exchange"), *server, 02770);
        }
        // What the till's account does (the server's own where there is one account).
        const auto asTill = [&](const std::function<void()>& work) {
            if (twoAccounts) {
                ASSERT_TRUE(q2::test::runAs(accounts->till, work));
            } else {
                work();
            }
        };
        const auto asServer = [&](const std::function<void()>& work) {
            if (twoAccounts) {
                ASSERT_TRUE(q2::test::runAs(*server, work));
            } else {
                work();
            }
        };
        const auto log = [&] { return readOr(dir, "prog/QUILMERA2.LOG"); };
        const auto asked = [&] {
            const auto boxes = q2::test::boxesIn(readOr(dir, "stdout.txt"));
            return std::count_if(boxes.begin(), boxes.end(),
                                 [](const std::string& b) { return b.starts_with("Risulta uno scontrino pendente."); });
        };
        {
            ServerProcess first(QUILMERA2_BINARY, dir, {}, {.account = server});
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
            asTill([&] { q2::test::drop(dir, receipt); });
            killInTheResultWaitAndTakeTheAnswer(dir, first);
        }
        if (HasFatalFailure()) return;
        EXPECT_EQ(printedOn(dir, "ACQUA"), 1);
        if (c.journal == Journal::Missing) std::filesystem::remove(dir.file("prog/ESECUZIONI1.TXT"));
        if (c.journal == Journal::Emptied) asServer([&] { dir.write("prog/ESECUZIONI1.TXT", ""); });
        if (HasFatalFailure()) return;

        switch (c.ends) {
        case Ends::StoppedAtTheQuestion: {
            ServerProcess second(QUILMERA2_BINARY, dir, {}, {.terminal = true});
            second.answer("o");  // the test register's mode, at start-up
            // The question on the terminal, waiting for its answer.
            ASSERT_TRUE(q2::test::waitUntil(
                [&] {
                    const std::string out = readOr(dir, "stdout.txt");
                    const auto at = out.find("Risulta uno scontrino pendente.");
                    return at != std::string::npos && out.find("(s)i / (n)o? ", at) != std::string::npos;
                },
                kPatience))
                << readOr(dir, "stdout.txt");
            second.stop();
            EXPECT_EQ(second.wait(kPatience), 0) << readOr(dir, "stdout.txt");
            break;
        }
        case Ends::KilledWithoutRoomForItsCopy: {
            ServerProcess second(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {noSpaceFor(".err")})});
            ASSERT_TRUE(q2::test::waitUntil([&] { return asked() >= 2; }, kPatience)) << readOr(dir, "stdout.txt");
            second.signal(SIGKILL);
            EXPECT_EQ(second.wait(kPatience), 128 + SIGKILL);
            EXPECT_NE(log().find("No space left on device conservando lo scontrino errato"), std::string::npos) << log();
            break;
        }
        case Ends::KilledWhileItSettles: {
            // Its time a minute ahead: only the quiet seconds the server waits itself, from its
            // first look at start, tell that its writer is done.
            asTill([&] {
                const auto path = dir.file("exchange/SCONTR1.TXT");
                std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + 60s);
            });
            if (HasFatalFailure()) return;
            ServerProcess second(QUILMERA2_BINARY, dir, {}, {.account = server});
            // Killed once it has started (the journal made whole), the receipt still settling.
            ASSERT_TRUE(q2::test::waitUntil(
                [&] {
                    const std::string text = log();
                    return text.find("Server avviato") != text.rfind("Server avviato");
                },
                kPatience))
                << log();
            second.signal(SIGKILL);
            EXPECT_EQ(second.wait(kPatience), 128 + SIGKILL);
            ASSERT_EQ(asked(), 0) << "the receipt was opened before the kill";
            break;
        }
        }
        EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT"), receipt);
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(printedOn(dir, "ACQUA"), 1);

        ServerProcess third(QUILMERA2_BINARY, dir, {}, {.account = server});
        ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); },
                                        kPatience))
            << readOr(dir, "stdout.txt") << log();
        EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), cancelledWith(question));
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        EXPECT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        third.stop();
        EXPECT_EQ(third.wait(kPatience), 0);

        EXPECT_EQ(printedOn(dir, "ACQUA"), 1) << log();
        EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), receipt);
        EXPECT_EQ(log().find("mai iniziato"), std::string::npos) << log();
        EXPECT_EQ(asked(), 1) << readOr(dir, "stdout.txt");
    }
}

// Killed inside the server's own removal of a coffee it printed and answered, on ext4 with
// 128-byte inodes, which tells no birth times: right after the file went, or between its
// move aside and its removal (the restart puts it back and removes it unanswered). The till
// has read RESULT= 0 and renames its next identical coffee in as soon as the name is free,
// in the same second, where the file system may well give it the freed inode number: the
// journal said the first coffee was gone before its inode was freed, so the next one is a
// sale of its own, printed and answered RESULT= 0. Each row runs a few times, since the
// inode number is not sure to be taken again.
TEST(CrashAndRestart, AKillInTheServersOwnRemovalLosesNoSaleWhereFilesTellNoBirthTime) {
    const std::string coffee = "N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n";
    constexpr int kRounds = 3;
    struct Case {
        const char* name;
        FaultPoint kill;
        bool putBack;  // the restart finds the first coffee aside, puts it back and removes it
    } cases[] = {
        {"killed right after the removal", kAfterRemoval, false},
        {"killed after the move aside", kAfterSetAside, true},
    };
    for (const Case& c : cases) {
        int sameInode = 0;
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
            TempDir dir;
            LoopFolder folder("-I 128");
            configureTestRegister(dir);
            folder.mount(dir);
            if (IsSkipped()) return;
            std::vector<std::string> answers;
            std::optional<q2::files::Identity> first;
            {
                ServerProcess server(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {c.kill})});
                ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
                q2::test::drop(dir, coffee);
                first = q2::files::identityOf(dir.file("exchange/SCONTR1.TXT"));
                ASSERT_TRUE(first);
                ASSERT_EQ(first->bornNs, 0) << "the file system tells birth times";
                takeAnswer(dir, answers);
                EXPECT_EQ(server.wait(kPatience), 128 + SIGKILL);
            }
            if (HasFatalFailure()) return;
            std::optional<ServerProcess> restarted;
            if (c.putBack) {
                restarted.emplace(QUILMERA2_BINARY, dir);
                // The first coffee back under its name, then gone without an answer.
                ASSERT_TRUE(q2::test::waitUntil(
                    [&] { return setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT"); }, kPatience))
                    << readOr(dir, "prog/QUILMERA2.LOG");
            }
            q2::test::drop(dir, coffee);
            const auto next = q2::files::identityOf(dir.file("exchange/SCONTR1.TXT"));
            if (next && next->inode == first->inode) ++sameInode;
            if (!restarted) restarted.emplace(QUILMERA2_BINARY, dir);
            takeAnswer(dir, answers);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
            restarted->stop();
            EXPECT_EQ(restarted->wait(kPatience), 0);
            folder.release();

            EXPECT_EQ(answers, std::vector<std::string>(2, kDone)) << readOr(dir, "prog/QUILMERA2.LOG");
            EXPECT_EQ(printedOn(dir, "CAFFE"), 2) << readOr(dir, "prog/QUILMERA2.LOG");
            EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
            expectNoPendingQuestion(dir);
        }
        std::printf("%s: the next coffee on the first one's inode number in %d of %d rounds\n", c.name, sameInode,
                    kRounds);
    }
}

// The hidden second name the server's removal gives an answered receipt is its own safeguard:
// where it cannot be made (a full disk, a failing one, once or from then on) the removal goes
// on as on a folder without hard links. The answered coffee goes, the name is free again, and
// the till, waiting for it to be, drops its next two sales: each printed once and answered,
// with nobody at the server and nothing asked of anyone.
TEST(CrashAndRestart, AFailingHiddenLinkOfTheRemovalStopsNoSale) {
    const char* const kArticles[] = {"CAFFE", "BRIOCHE", "CAPPUCCINO"};
    struct Case {
        const char* at;
        const char* fault;
        int err;
    } cases[] = {{"1", "enospc", ENOSPC}, {"1", "eio", EIO}, {"1+", "eio", EIO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " at link " + c.at);
        TempDir dir;
        configureTestRegister(dir);
        const FaultPoints points{.under = q2::test::serverFolders(dir.path()),
                                 .points = {{.only = "link,.q2-rimozione", .at = c.at, .fault = c.fault}},
                                 .log = dir.file("calls.log")};
        dir.write("calls.log", "");
        ServerProcess server(QUILMERA2_BINARY, dir, {}, {.environment = points.environment()});
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        std::vector<std::string> answers;
        for (const char* article : kArticles) {
            q2::test::drop(dir, std::string("N\r\nR,1,1.00,") + article + ",R1\r\nT,0,CONTANTE\r\n-\r\n");
            // Answered, and the name free again for the next sale.
            takeAnswer(dir, answers);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        server.stop();
        EXPECT_EQ(server.wait(kPatience), 0);

        const auto calls = q2::test::countedCalls(dir.file("calls.log"));
        ASSERT_FALSE(calls.empty()) << "no hidden name was tried";
        EXPECT_EQ(calls.front().result, c.err) << q2::test::callShape(calls.front());
        const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(answers, std::vector<std::string>(3, kDone)) << log;
        for (const char* article : kArticles) EXPECT_EQ(printedOn(dir, article), 1) << article << "\n" << log;
        EXPECT_EQ(readOr(dir, "stdout.txt").find("MANUALMENTE"), std::string::npos) << readOr(dir, "stdout.txt");
        // Nothing left aside, under a hidden name either.
        for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange")))
            EXPECT_EQ(e.path().filename().string().find("q2-rimozione"), std::string::npos) << e.path();
        EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
        expectNoPendingQuestion(dir);
    }
}

// The exchange folder on a file system that can neither rename without replacing nor make
// hard links (a SMB/CIFS share, FAT), as a preloaded library makes it. The till's next receipt
// renamed over the executed one before its removal, and set aside in its place at a kill, is
// never copied back under the name: no record names it, so it is asked about where it lies,
// answered once with the question, never printed unasked. The server is killed once more right
// before it removes it there: the next start removes it where it lies without a second answer.
// The executed receipt of a till that waits its turn is removed where it lies, after a second
// kill in that removal too, without a second answer; nothing is printed twice.
TEST(CrashAndRestart, AReceiptPutBackByCopyIsOneReceiptAcrossASecondKill) {
    const std::string executed = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    const std::string next = "N\r\nR,1,1.20,PANE,R2\r\nT,0,CONTANTE\r\n-\r\n";
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "the next receipt renamed over the executed one" : "a till that waits its turn");
        TempDir dir;
        configureTestRegister(dir);
        const auto log = [&] { return readOr(dir, "prog/QUILMERA2.LOG"); };
        {
            ServerProcess first(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {kAfterSetAside}, true)});
            ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
            q2::test::drop(dir, executed);
            ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); },
                                            kPatience))
                << log();
            EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"), kDone);
            if (replaced) q2::test::drop(dir, next);
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));  // the deletion starts
            EXPECT_EQ(first.wait(kPatience), 128 + SIGKILL);
        }
        ASSERT_EQ(setAside(dir).size(), 1u);
        const std::string receipt = replaced ? next : executed;
        {
            ServerProcess second(QUILMERA2_BINARY, dir, {},
                                 {.environment = faults(dir, {kBeforeDroppingAside}, true)});
            if (replaced) {
                // Asked about where it lies: the till takes that answer.
                ASSERT_TRUE(q2::test::waitUntil(
                    [&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience))
                    << readOr(dir, "stdout.txt") << log();
                EXPECT_EQ(readOr(dir, "exchange/RESULT1.RES"),
                          cancelledWith("Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello "
                                        "scontrino?"));
                std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
            }
            EXPECT_EQ(second.wait(kPatience), 128 + SIGKILL) << log();
        }
        // Killed right before its removal where it lies: still there, never copied under the name.
        ASSERT_EQ(setAside(dir).size(), 1u) << log();
        EXPECT_EQ(dir.read("exchange/" + std::filesystem::path(setAside(dir).front()).filename().string()), receipt);
        EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT")) << log();

        ServerProcess third(QUILMERA2_BINARY, dir, {}, {.environment = faults(dir, {}, true)});
        EXPECT_TRUE(q2::test::waitUntil(
            [&] { return setAside(dir).empty() && !dir.exists("exchange/SCONTR1.TXT"); }, kPatience))
            << log();
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        // A look or two more: no stray answer comes.
        std::this_thread::sleep_for(300ms);
        third.stop();
        EXPECT_EQ(third.wait(kPatience), 0);

        EXPECT_EQ(printedOn(dir, "ACQUA"), 1) << log();
        EXPECT_EQ(printedOn(dir, "PANE"), 0) << log();
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), replaced);
        if (!replaced) expectNoPendingQuestion(dir);
        EXPECT_NE(log().find("rimosso dove si trovava"), std::string::npos) << log();
    }
}

// The same bytes renamed over the receipt while it runs, or while its answer waits for the
// till: another file under the name, which nothing proves to be the receipt printed nor a
// sale of its own. It is asked about (nobody at the terminal: answered with the question
// and kept as its .err copy), never printed: one document, one RESULT= 0.
TEST(CrashAndRestart, TheSameBytesRenamedOverTheReceiptAreNeverPrintedTwice) {
    const std::string coffee = "N\r\nR,1,1.00,CAFFE,R1\r\n§,1,PAUSA1\r\nT,0,CONTANTE\r\n-\r\n";
    for (bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "renamed over it while it runs" : "renamed over it while its answer waits");
        TempDir dir;
        configureTestRegister(dir);
        ServerProcess server(QUILMERA2_BINARY, dir, {}, {.terminal = true});
        server.answer("o");  // the test register's mode, at start-up
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience)) << readOr(dir, "stdout.txt");
        q2::test::drop(dir, coffee);
        ASSERT_TRUE(q2::test::waitUntil(
            [&] { return readOr(dir, "stdout.txt").find("PAUSA1") != std::string::npos; }, kPatience))
            << readOr(dir, "stdout.txt");
        if (whileRunning) q2::test::drop(dir, coffee);
        server.answer("o");
        // Nobody answers the questions from here on.
        server.endInput();
        ASSERT_TRUE(q2::test::waitUntil([&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); },
                                        kPatience))
            << readOr(dir, "prog/QUILMERA2.LOG");
        if (!whileRunning) q2::test::drop(dir, coffee);
        // The till takes the answer; the file under the name then gets its own.
        std::vector<std::string> answers;
        for (int n = 0; n < 2; ++n) {
            ASSERT_TRUE(q2::test::waitUntil(
                [&] { return readOr(dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience))
                << readOr(dir, "prog/QUILMERA2.LOG");
            answers.push_back(readOr(dir, "exchange/RESULT1.RES"));
            std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        }
        ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, kPatience))
            << readOr(dir, "prog/QUILMERA2.LOG");
        ASSERT_TRUE(q2::test::waitPolling(dir, kPatience));
        std::this_thread::sleep_for(300ms);
        server.stop();
        EXPECT_EQ(server.wait(kPatience), 0);
        EXPECT_EQ(printedOn(dir, "CAFFE"), 1) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(answers, (std::vector<std::string>{kDone, cancelledWith(kToldDoubt)}))
            << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), coffee) << readOr(dir, "stdout.txt");
    }
}

}  // namespace

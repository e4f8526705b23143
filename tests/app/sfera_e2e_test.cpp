// The SFERA driver in the real binary: a headless server talking to the register simulator
// of the driver tests on a pseudo-terminal named in [PORTS]. Receipts go one at a time, as a
// till drops them; after each one the result file, the frames the register received and the
// query answers are checked, and SFERA.LOG at the end. The receipt check hands a sale line's
// description on with a blank each side, and the driver prints it as it comes.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/sfera_sim.h"
#include "platform/event_pump.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::boxesIn;
using q2::test::deliver;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::keys;
using q2::test::printed;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::SferaSim;
using q2::test::TempDir;
using Frames = std::vector<std::string>;

const std::string kDone = "VER=1.0\nRESULT= 0\n";

// The SFERA register on the master side of a pty, answering from its own thread.
class SferaRegister {
public:
    SferaRegister() : sim_(pump_) { sim_.runOnThread(); }
    ~SferaRegister() { sim_.stopThread(); }

    Frames take() {
        return sim_.paused([this] {
            Frames out = sim_.frames;
            sim_.clearRecord();
            return out;
        });
    }
    template <class F>
    void script(F&& f) {
        sim_.paused([&] {
            f(sim_);
            return 0;
        });
    }
    std::string iniLines() const { return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n"; }

private:
    q2::CallbackPump pump_;  // never run: the thread polls
    SferaSim sim_;
};

struct Step {
    std::string name{};
    std::string receipt{};  // UTF-8, lines ended by "\n"
    std::string result = kDone;
    Frames sent{};
    std::string query = kAbsent;  // QRYRES1.txt
    bool kept = false;            // a failed receipt is kept as SCONTR1.TXT.err
};

void run(SferaRegister& reg, const std::vector<Step>& steps) {
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini",
              exchanged("[CONFIG]\nMODEL=8\nCOMPORT=3\nID=1\nPATH=" + dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI",
              exchanged("[CONFIG]\nIN_RT_MODE=0\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\n" + reg.iniLines()));

    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt")
                                                 << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(boxesIn(dir.read("stdout.txt")), std::vector<std::string>{});
    EXPECT_EQ(reg.take(), Frames{});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string result = deliver(dir, exchanged(step.receipt), 20s);
        ASSERT_EQ(result, exchanged(step.result)) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(reg.take(), step.sent);
        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), step.query == kAbsent ? kAbsent : exchanged(step.query));
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), step.kept);
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    }
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
    // The driver's own log, written whatever the DEBUG key says, its oldest lines cut away.
    const std::string log = readOr(dir, "prog/SFERA.LOG");
    EXPECT_NE(log.find("Scontrino inviato"), std::string::npos);
    EXPECT_TRUE(log.ends_with(" - CHIUSURA QUILMERA\r\n")) << log.substr(log.size() > 200 ? log.size() - 200 : 0);
    EXPECT_LE(log.size(), 10'000u + 100u);
}

TEST(SferaEndToEnd, ReceiptsReportsAndQueries) {
    SferaRegister reg;
    const std::string nul(8, '\0'), tail = "0000000000000001A", stars(22, '*');
    run(reg,
        {
            {.name = "vendita",
             .receipt = "N,1\nP,RSSMRA80A01H501U\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,\" PANE \",R1,-0.50\n"
                        "R,0.5,1.50,OLIO,R2\nD,Grazie\nS,-5%\nT,2.00,ASSEGNI\nT,3.00,BANCOMAT\nT,1.00,TR,6\n"
                        "T,0,CONTANTE\n-\n",
             .sent = {"!P" + stars + nul + tail, "!P*   C.Fisc. Cliente  *" + nul + tail,
                      "!P*  RSSMRA80A01H501U  *" + nul + tail, "!P" + stars + nul + tail,
                      keys({2, 0x0D, 5, 0x4D}), keys({1, 0, 0x21}), printed(" VINO ROSSO ", 30),
                      keys({1, 0x0D, 3, 0x4B}), keys({0, 0x0C, 5, 0x23}), printed(" PANE ", 30),
                      keys({0, 0x0C, 5, 0x0D, 1, 0x0C, 5, 0x4C}), printed(" OLIO ", 30), printed("Grazie", 30),
                      keys({0x1D}), keys({5, 0x21}), keys({2, 0x33}), keys({3, 0x7D}), keys({1, 0x7E}),
                      keys({0x1A})}},
            {.name = "reso in apertura",
             .receipt = "N,2\nR,-1,2.00,RESO,R1\nT,0,CONTANTE\n-\n",
             .sent = {keys({0, 0x4B}), keys({0x1F, 1, 0x0D, 2, 0x4B}), printed(" RESO ", 30), keys({0x1A})}},
            {.name = "cassetto", .receipt = "X\n", .sent = {keys({0x25})}},
            {.name = "rapporti",
             .receipt = "A\nM\n",
             .sent = {keys({0x02, 0x0E, 0x1D, 0x1D, 0x1D, 0x1D, 0x1D, 0x1A, 0x01, 0x0E}),
                      keys({0x02, 0x0E, 0x1D, 0x1D, 0x1A, 0x01, 0x0E})}},
            {.name = "chiusura fiscale", .receipt = "C\n", .sent = {keys({0x03, 0x0E, 0x1D, 0x1A, 0x1A, 0x01, 0x0E})}},
            {.name = "interrogazioni",
             .receipt = "?,MAT,LASTSCO\n",
             .sent = {"|"},
             .query = "99SFA12345\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
        });
}

TEST(SferaEndToEnd, ARegisterErrorFailsTheReceipt) {
    SferaRegister reg;
    reg.script([](SferaSim& s) { s.on(keys({1, 0x0D, 1, 0x4B}), std::string(1, '\x07')); });
    run(reg, {
                 {.name = "errore del registratore",
                  .receipt = "N,1\nR,1,1.00,PANE,R1\nT,0,CONTANTE\n-\n",
                  .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n",
                  .sent = {keys({1, 0x0D, 1, 0x4B})},
                  .kept = true},
             });
}

}  // namespace

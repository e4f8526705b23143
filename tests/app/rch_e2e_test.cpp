// The RCH drivers in the real binary: one headless server per sequence, talking to the
// register simulators of the driver tests - models 34, 22, 4 and 18 on a pseudo-terminal
// named in [PORTS], model 41 on a loopback port. Receipts are dropped one at a time, as a till does;
// after each one the test checks the result file, the bodies the register received, the
// query answers and the RT state files.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_sequence.h"
#include "drivers/rch/keycode_sim.h"
#include "drivers/rch/printf_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::deliver;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::PrintfEngine;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;
using Bodies = std::vector<std::string>;

const std::string kDone = "VER=1.0\nRESULT= 0\n";
const std::string Q = "\"";

struct Step {
    std::string name;
    std::string receipt;  // UTF-8, lines ended by "\n"
    Bodies sent;
    std::string query = kAbsent;
    std::string lastSco = kAbsent;
    std::string lastChiusura = kAbsent;
    std::string result = kDone;
    std::function<void()> before = {};  // spoils the register before the receipt
};

// The register on one side, the server on the other: the bodies received since the last look.
using Take = std::function<Bodies()>;

// `config`: more keys of [CONFIG] in QUILMERA2.INI; `after` looks at the folder once the
// steps are done, the server still running.
void run(const std::string& model, const std::string& settings, const std::string& ini, const Take& take,
         const Bodies& startup, const std::vector<Step>& steps, const std::string& config = "",
         const std::function<void(TempDir&)>& after = {}) {
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", exchanged("[CONFIG]\nMODEL=" + model + "\n" + settings + "ID=1\nPATH=" +
                                                         dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI",
              exchanged("[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\nWR_STATO_RT=1\n" + config + ini));
    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(take(), startup);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) step.before();
        ASSERT_EQ(deliver(dir, exchanged(step.receipt), 20s), exchanged(step.result))
            << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(take(), step.sent);
        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), step.query == kAbsent ? kAbsent : exchanged(step.query));
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));
        EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), step.lastSco == kAbsent ? kAbsent : exchanged(step.lastSco));
        EXPECT_EQ(readOr(dir, "exchange/LASTCHIUSURA1.TXT"),
                  step.lastChiusura == kAbsent ? kAbsent : exchanged(step.lastChiusura));
        // A failed receipt is kept aside.
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), step.result != kDone);
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    }
    if (after) after(dir);
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

Bodies bodiesOf(PrintfEngine& engine) {
    for (const auto& f : engine.frames) EXPECT_TRUE(f.valid) << f.raw;
    EXPECT_EQ(engine.acks, engine.answerFrames) << [&] {
        std::string all;
        for (const auto& e : engine.events) all += e + "\n";
        return all;
    }();
    Bodies out = engine.bodies();
    engine.clearRecord();
    return out;
}

const std::string kClose[] = {"=c", "<</?7", "<</?s"};

// Receipts of every kind, with the bodies the register receives for them (models 34 and 41
// differ in the opening and the gift row, given as `opening` and `gift`).
std::vector<Step> receipts(const Bodies& opening, const std::string& gift) {
    auto with = [](Bodies a, const Bodies& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::string lastSco = "00420123\n";
    return {
        {.name = "vendita con sconti, omaggio, lotteria e pagamenti",
         .receipt = "N,1,AB12CD34\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\nR,1,1.50,LATTE,R2\nO\n"
                    "S,-5%\nT,2.00,ASSEGNI\nT,3.00,BANCOMAT\nT,1.00,CREDITO\nT,2.00,TR,2\nT,0,CONTANTE\n-\n",
         .sent = with(with(opening, {"=R3/$500/*2/(VINO ROSSO)", "=%/*10.00", "=R1/$300/(PANE)", "=V/*50", gift,
                                     "=S", "=%/*5.00", "=T3/$200", "=T4/$300", "=T2/$100", "=T5/$200/&2", "=T1"}),
                      Bodies(std::begin(kClose), std::end(kClose))),
         .lastSco = lastSco},
        {.name = "documento non fiscale",
         .receipt = "N,-\nD,Testo libero\n-\n",
         .sent = {"=o", "=" + Q + "/(TESTO LIBERO)", "=o"},
         .lastSco = lastSco},
        {.name = "annullamento di un documento di un altro registratore",
         .receipt = "*,05/05/2024,34,12,10.00,99MEX000001\nR,1,10.00,X,R1\nT,10.00,CONTANTE\n-\n",
         // The executor asks for the serial number before the void.
         .sent = with({"<</?m", "=k/&050524/!0/[12/]34/(99MEX000001)", "=R1/$1000/(X)", "=S", "=T1/$1000"},
                      Bodies(std::begin(kClose), std::end(kClose))),
         .lastSco = lastSco},
        {.name = "reso",
         .receipt = "/,05/05/2024,34,12\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
         .sent = with({"=r/&050524/[12/]34", "=R1/$500/(X)", "=S", "=T1"}, Bodies(std::begin(kClose), std::end(kClose))),
         .lastSco = lastSco},
        {.name = "interrogazioni",
         .receipt = "?,MAT,LASTSCO\n",
         .sent = {"<</?m"},
         .query = "80ERT123456\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n",
         .lastSco = lastSco},
        {.name = "cassetto", .receipt = "X\n", .sent = {"=C86"}, .lastSco = lastSco},
        {.name = "rapporti", .receipt = "A\nM\n", .sent = {"=C2", "=C10", "=C2", "=C10", "=C1"}, .lastSco = lastSco},
        {.name = "chiusura fiscale",
         .receipt = "C\n",
         .sent = {"=C3", "=C10", "=C1", "<</?7"},
         .lastSco = lastSco,
         .lastChiusura = "0041\n"},
    };
}

// Model 34 on a pseudo-terminal polled from a thread of its own; `keys` are more keys of [34].
void runSerialPrintf(const std::string& keys, const std::vector<Step>& steps,
                     const std::function<void(TempDir&)>& after = {}) {
    q2::CallbackPump pump;  // never run: the thread polls
    q2::test::PrintfPtySim sim(pump);
    sim.runOnThread();
    const Take take = [&] {
        std::this_thread::sleep_for(50ms);  // the last ACK on its way
        return sim.paused([&] { return bodiesOf(sim.engine); });
    };
    run("34", "COMPORT=3\n", "[PORTS]\nCOM3=" + sim.slavePath() + "\n[34]\nTIME_OUT=2\n" + keys, take,
        {"=K", "<</?m"}, steps, "", after);
    sim.stopThread();
}

TEST(RchEndToEnd, SerialPrintf) {
    runSerialPrintf("", receipts({"=C1", "=" + Q + "/?L/$1/(AB12CD34)"}, "=R2/$150/&1/(LATTE)"));
}

// At cleaning level 0 a receipt's text that carries a whole request of its own (STX to ETX)
// prints with blanks for its control bytes, inside the one field of its line.
TEST(RchEndToEnd, AClientTextCarriesNoCommandOfItsOwn) {
    const std::string request = "\x02" "01002N=c1\x03";
    runSerialPrintf("CLEAN_CHARS_LEVEL=0\n",
                    {{.name = "vendita",
                      .receipt = "N\nR,1,2.00,PANE" + request + ",R1\nT,0,CONTANTE\n-\n",
                      .sent = {"=C1", "=R1/$200/(PANE 01002N=c1)", "=S", "=T1", "=c", "<</?7", "<</?s"},
                      .lastSco = "00420123\n"},
                     {.name = "documento non fiscale",
                      .receipt = "N,-\nD,Testo" + request + "\n-\n",
                      .sent = {"=o", "=" + Q + "/(Testo 01002N=c1)", "=o"},
                      .lastSco = "00420123\n"}});
}

// A tender number out of range in TOTALIZZATORI is one item skipped: the server starts on the
// model, the other items are in force, and the log names the one left out.
TEST(RchEndToEnd, AnOutOfRangeTenderItemIsSkipped) {
    runSerialPrintf("TOTALIZZATORI=CONTANTE:99999|BANCOMAT:6\n",
                    {{.name = "vendita",
                      .receipt = "N\nR,1,2.00,PANE,R1\nT,1.00,BANCOMAT\nT,0,CONTANTE\n-\n",
                      .sent = {"=C1", "=R1/$200/(PANE)", "=S", "=T6/$100", "=T1", "=c", "<</?7", "<</?s"},
                      .lastSco = "00420123\n"}},
                    [](TempDir& dir) {
                        const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
                        EXPECT_NE(log.find("TOTALIZZATORI [34]: voce ignorata, numero fuori scala: CONTANTE:99999"),
                                  std::string::npos)
                            << log;
                        EXPECT_NE(readOr(dir, "config/QUILMERA2/settings.ini").find("MODEL=34"), std::string::npos);
                    });
}

TEST(RchEndToEnd, NetworkPrintf) {
    q2::test::PrintfTcpSim sim;
    const Take take = [&] {
        std::this_thread::sleep_for(50ms);
        return sim.paused([&] { return bodiesOf(sim.engine); });
    };
    run("41", "IP=127.0.0.1\nTCPPORT=" + std::to_string(sim.port()) + "\n", "[34]\nTIME_OUT=2\n", take,
        {"<</?i/*3", "=K", "<</?m"}, receipts({"=" + Q + "/?L/$1/(AB12CD34)"}, "=R2/$150/&1/(OMAGGIO LATTE)"));
}

// The Onda register: rows go out at once, the receipt has no closing command, and neither the
// receipt nor the closure writes a state file unless GET_DATI_RT asks for the counters.
TEST(RchEndToEnd, Onda) {
    q2::CallbackPump pump;  // never run: the thread polls
    q2::test::PrintfPtySim sim(pump, true);
    sim.runOnThread();
    const Take take = [&] {
        std::this_thread::sleep_for(50ms);  // the last ACK on its way
        return sim.paused([&] {
            for (const auto& f : sim.engine.frames) EXPECT_EQ(f.sequence[0], ' ');
            return bodiesOf(sim.engine);
        });
    };
    run("22", "COMPORT=3\n", "[PORTS]\nCOM3=" + sim.slavePath() + "\n[22]\nTIME_OUT=2\n", take, {"=K", "<</?m"},
        {{.name = "vendita",
          .receipt = "N,1,AB12CD34\nR,2,2.50,ACQUA,R1,-10%\nR,1,1.00,PANE,R2\nT,2.00,BANCOMAT\nT,0,CONTANTE\n-\n",
          .sent = {"=C1", "=" + Q + "/?L/$1/(AB12CD34)", "=R1/$250/*2/(ACQUA)", "=%/*10.00", "=R2/$100/(PANE)", "=S",
                   "=T4/$200", "=T1"}},
         {.name = "cassetto", .receipt = "X\n", .sent = {"=C1", "=C86"}},
         {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"=C3", "=C10", "=C1"}}});
    sim.stopThread();
}

// The key-code registers: every operation is keyed as the register's own keys ("100") or
// sent as a direct sale record ("110"); the register answers no question. The executor hands
// the descriptions of a receipt file over with a blank each side, and the record keeps them.
Take keycodeTake(q2::test::KeycodePtySim& sim) {
    return [&sim] {
        std::this_thread::sleep_for(50ms);  // the last EOT on its way
        return sim.paused([&] {
            Bodies out = sim.engine.commands();
            sim.engine.clearRecord();
            return out;
        });
    };
}

std::string saleRecord(std::string desc, const std::string& cents8, const std::string& dep2) {
    desc.resize(20, ' ');
    return "110 r" + desc + cents8 + " " + dep2;
}

const std::string kSaleReceipt =
    "N,1\nP,01234567890\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\nR,-1,1.00,RESO,R2\nS,-5%\n"
    "T,2.00,ASSEGNI\nT,0,CONTANTE\n-\n";
const std::string kNoQueries = "MAT: ERR ERR NOT_SUPPORTED\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n";

TEST(RchEndToEnd, KeycodeG2000) {
    q2::CallbackPump pump;  // never run: the thread polls
    q2::test::KeycodePtySim sim(pump);
    sim.runOnThread();
    const std::string asterisks = "100 u10791060" + [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "12001051";
        return s;
    }() + "106010601066";
    // "* Partita IVA  *" and "01234567890", two keys a character.
    const std::string heading = "100 u10791060" "12001051" "12001200" "12041204" "12031200" "12041206" "12041208"
                                "12031208" "12041208" "12031200" "12001200" "12031208" "12041051" "12031200"
                                "12001200" "12001200" "12001051" "106010601066";
    const std::string code = "100 u10791060" "12011205" "12011206" "12011207" "12011208" "12011209" "12011051"
                             "12021200" "12021201" "12021202" "12021203" "12011205" "106010601066";
    run("4", "COMPORT=3\n", "[PORTS]\nCOM3=" + sim.slavePath() + "\n[4]\n", keycodeTake(sim), {},
        {{.name = "vendita con sconti, reso, codice fiscale e pagamenti",
          .receipt = kSaleReceipt,
          .sent = {"100 u12021060", saleRecord(" VINO ROSSO ", "00000500", "03"), "100 u120112001018",
                   saleRecord(" PANE ", "00000300", "01"), "100 u120512001024",
                   "100 u1201106012011200120010371102", "100 u104012051018", "100 u1040", asterisks, heading, code,
                   asterisks, "100 u1202120012001005", "100 u1001"}},
         {.name = "cassetto", .receipt = "X\n", .sent = {"100 u1066"}},
         {.name = "rapporti", .receipt = "A\nM\n", .sent = {"100 u1202106512011200100112011065", "100 u120210651201100112011065"}},
         {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"100 u120310651201100112011065"}},
         {.name = "interrogazioni", .receipt = "?,MAT,LASTSCO\n", .sent = {}, .query = kNoQueries}},
        "IN_RT_MODE=0\n");
    sim.stopThread();
}

// Mizar with its busy test and keyboard lock around the receipt, amounts with the point key.
TEST(RchEndToEnd, KeycodeMizar) {
    q2::CallbackPump pump;  // never run: the thread polls
    q2::test::KeycodePtySim sim(pump);
    sim.runOnThread();
    run("18", "COMPORT=3\n",
        "[PORTS]\nCOM3=" + sim.slavePath() + "\n[18]\nTEST_ECR_BUSY=1\nLOCK_ECR_KBD=1\nAUTODECIMAL=0\n",
        keycodeTake(sim), {},
        {{.name = "vendita",
          .receipt = "N,1\nR,0.75,4.00,OLIO,R2,+1.00\nT,5.00,BANCOMAT\n-\n",
          .sent = {"110", "001", "100 u120010461207120512001053", saleRecord(" OLIO ", "00000400", "02"),
                   "100 u12011046120012001019", "100 u1035", "100 u12051046120012001004", "002"}},
         {.name = "cassetto", .receipt = "X\n", .sent = {"100 u1059"}},
         {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"100 u120310581201100112011058"}}},
        "IN_RT_MODE=0\n");
    sim.stopThread();
}

}  // namespace

// A sale whose data frame never left (its select answered by a bit flipped, or by nothing)
// never reached the register: neither switch passes it over, the receipt fails at the sale
// with nothing after it sent, and the next receipt, the register answering again, is printed.
TEST(RchEndToEnd, AKeycodeSaleWhoseDataNeverLeftIsNeverPassedOver) {
    struct Case {
        const char* name;
        const char* config;
        std::function<void(q2::test::KeycodePtySim&)> spoil;
        const char* result;
        Bodies taken;  // what the register took: a select it acknowledged, with no data after it
    };
    using Engine = q2::test::KeycodeEngine;
    const Case cases[] = {
        {"AUTOIGNORE_ERR_GENERIC, a bit flipped in the ACK to the sale's select", "AUTOIGNORE_ERR_GENERIC=1\n",
         [](q2::test::KeycodePtySim& sim) {
             sim.engine.faults.setNoise("\x46");
             sim.engine.faults.arm(q2::test::Fault::Noise, "select 110");
         },
         "VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n", {"110"}},
        {"AUTOIGNORE, the register silent at the sale's select", "AUTOIGNORE=1\n",
         [](q2::test::KeycodePtySim& sim) { sim.engine.on(Engine::Step::Select, Engine::silence(), 3); },
         "VER=1.0\nRESULT= 1\nMSG=TIMEOUT: verificare connessione\n", {}},
    };
    const std::string receipt = "N,1\nR,1,1.00,PANE,R1\nT,0,CONTANTE\n-\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q2::CallbackPump pump;  // never run: the thread polls
        q2::test::KeycodePtySim sim(pump);
        sim.runOnThread();
        run("4", "COMPORT=3\n", "[PORTS]\nCOM3=" + sim.slavePath() + "\n[4]\n", keycodeTake(sim), {},
            {{.name = "vendita mai partita",
              .receipt = receipt,
              .sent = c.taken,
              .result = c.result,
              .before = [&] { sim.paused([&] { c.spoil(sim); }); }},
             {.name = "di nuovo in linea",
              .receipt = receipt,
              .sent = {saleRecord(" PANE ", "00000100", "01"), "100 u1040", "100 u1001"}}},
            std::string("IN_RT_MODE=0\n") + c.config);
        sim.stopThread();
    }
}

// ---------------------------------------------------------------------------------------
// Every value of a receipt inside its own field, through the shared sequence of the families.

// A PRINTF simulator as the sequence's printer: model 34 or 22 on a pseudo-terminal, model 41
// on a loopback port; texts as wide as the receipt gives them.
class PrintfPrinter : public q2::test::e2e::Printer {
public:
    explicit PrintfPrinter(int model) : model_(model) {
        if (model == 41) {
            tcp_ = std::make_unique<q2::test::PrintfTcpSim>();
        } else {
            pty_ = std::make_unique<q2::test::PrintfPtySim>(pump_, model == 22);
            pty_->runOnThread();
        }
    }
    ~PrintfPrinter() override {
        if (pty_) pty_->stopThread();
    }
    Bodies take() override {
        std::this_thread::sleep_for(50ms);  // the last ACK on its way
        if (tcp_) return tcp_->paused([&] { return bodiesOf(tcp_->engine); });
        return pty_->paused([&] { return bodiesOf(pty_->engine); });
    }
    std::string iniLines() const override {
        if (tcp_) return "[34]\nTIME_OUT=2\n[41]\nMAXTEXTLEN=2000\n";
        return "[PORTS]\nCOM3=" + pty_->slavePath() + "\n[" + std::to_string(model_) +
               "]\nTIME_OUT=2\nMAXTEXTLEN=2000\n";
    }
    std::string settingsLines() const override {
        if (tcp_) return "IP=127.0.0.1\nTCPPORT=" + std::to_string(tcp_->port()) + "\n";
        return "COMPORT=3\n";
    }
    // Scripts how the register answers from now on.
    void script(const std::function<void(PrintfEngine&)>& f) {
        if (tcp_) {
            tcp_->paused([&] { f(tcp_->engine); return 0; });
        } else {
            pty_->paused([&] { f(pty_->engine); return 0; });
        }
    }

private:
    int model_;
    q2::CallbackPump pump_;  // never run: the thread polls
    std::unique_ptr<q2::test::PrintfPtySim> pty_;
    std::unique_ptr<q2::test::PrintfTcpSim> tcp_;
};

// A line whose value does not fit its field answers 310 with nothing of it sent; the operator
// is asked, the receipt fails (the log names the line) and is kept as its .err copy.
q2::test::e2e::Step refused(std::string name, std::string receipt, const std::string& riga, Bodies sent) {
    return {.name = std::move(name),
            .receipt = std::move(receipt),
            .result = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n",
            .sent = std::move(sent),
            .boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"},
            .keptAsErr = true,
            .logged = "Riga non eseguita '" + riga + "': Valori non validi"};
}

// An overlong tax code is refused whole (cut, it would leave its field open); one that fits
// the frame goes whole into its closed field; an overlong description is cut to the frame
// before its field is closed; a quantity, receipt or closure number that its field cannot
// hold sends nothing.
void valuesStayInTheirFields(int model) {
    const bool onda = model == 22;
    const std::size_t room = onda ? 997 : 998;  // the longest body of the model's frame
    const std::string longest(room - 7, '9');   // with "\"/?C/(" and ")"
    const std::string description(1500, 'D');
    const Bodies opening = model == 41 ? Bodies{} : Bodies{"=C1"};
    auto with = [](Bodies a, const Bodies& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bodies close = onda ? Bodies{} : Bodies{"=c"};
    std::vector<q2::test::e2e::Step> steps = {
        refused("codice fiscale troppo lungo", "N\nP," + longest + "9\nR,1,1.00,PANE,R1\nT,0,CONTANTE\n-\n",
                "P," + longest + "9", opening),
        {.name = "codice fiscale al limite del frame",
         .receipt = "N\nP," + longest + "\nR,1,1.00,PANE,R1\nT,0,CONTANTE\n-\n",
         .sent = with(with(opening, {"=" + Q + "/?C/(" + longest + ")", "=R1/$100/(PANE)", "=S", "=T1"}), close)},
        {.name = "descrizione troppo lunga",
         .receipt = "N\nR,1,1.00," + description + ",R1\nT,0,CONTANTE\n-\n",
         .sent = with(with(opening, {"=R1/$100/(" + description.substr(0, room - 10) + ")", "=S", "=T1"}), close)},
        refused("quantità fuori campo", "N\nR,12345678,1.00,PANE,R1\nT,0,CONTANTE\n-\n", "R,12345678,1.00,PANE,R1",
                opening),
    };
    if (!onda) {
        steps.push_back(refused("numero di documento negativo", "/,05/05/2024,-34,12\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
                                "/,05/05/2024,-34,12", {}));
        const std::string annullo = "*,05/05/2024,34,12,10.00," + std::string(room, 'M');
        steps.push_back(refused("matricola troppo lunga", annullo + "\nR,1,10.00,X,R1\nT,10.00,CONTANTE\n-\n", annullo,
                                {"<</?m"}));
    }
    PrintfPrinter printer(model);
    q2::test::e2e::run(printer, {.model = std::to_string(model),
                                 .config = "IN_RT_MODE=1\nWR_STATO_RT=0\n",
                                 .startup = model == 41 ? Bodies{"<</?i/*3", "=K", "<</?m"} : Bodies{"=K", "<</?m"},
                                 .steps = steps});
}

TEST(RchEndToEnd, ValuesStayInTheirFieldsSerialPrintf) { valuesStayInTheirFields(34); }
TEST(RchEndToEnd, ValuesStayInTheirFieldsNetworkPrintf) { valuesStayInTheirFields(41); }
TEST(RchEndToEnd, ValuesStayInTheirFieldsOnda) { valuesStayInTheirFields(22); }

// Models 4 and 18 read their line in 7 bits: a description's bytes from 80h up (83h would
// arrive as ETX) print as blanks in the sale record, an accented letter as its plain letter,
// in the record and in a keyed text alike.
TEST(RchEndToEnd, KeycodeRecordsAreSevenBit) {
    for (const char* model : {"4", "18"}) {
        SCOPED_TRACE(model);
        q2::CallbackPump pump;  // never run: the thread polls
        q2::test::KeycodePtySim sim(pump);
        sim.runOnThread();
        const bool g2000 = std::string(model) == "4";
        const std::string subtotal = g2000 ? "100 u1040" : "100 u1035";
        // "CAFFE", two keys a character, between the model's lead-in and lead-out.
        const std::string caffe = std::string("100 u") + (g2000 ? "10791060" : "10631053") +
                                  "12031202" "12031200" "12031205" "12031205" "12031204" +
                                  (g2000 ? "106010601066" : "105310531059");
        run(model, "COMPORT=3\n", "[PORTS]\nCOM3=" + sim.slavePath() + "\n[" + model + "]\n", keycodeTake(sim), {},
            {{.name = "descrizione con ƒ e ™",
              .receipt = "N,1\nR,1,1.00,VINOƒ™BIANCO,R1\nT,0,CONTANTE\n-\n",
              .sent = {saleRecord(" VINO  BIANCO ", "00000100", "01"), subtotal, "100 u1001"}},
             {.name = "lettere accentate",
              .receipt = "N,1\nR,1,1.00,CAFFÈ 7,R1\nD,CAFFÈ\nT,0,CONTANTE\n-\n",
              .sent = {saleRecord(" CAFFE 7 ", "00000100", "01"), caffe, subtotal, "100 u1001"}}},
            "IN_RT_MODE=0\n");
        sim.stopThread();
    }
}

// ---------------------------------------------------------------------------------------
// A receipt answers success only when the register confirmed every line of it.

// `riga`, when given: the line that failed, as the log names it.
q2::test::e2e::Step failed(std::string name, std::string receipt, std::string msg, Bodies sent,
                           std::function<void()> before, const std::string& riga = {}) {
    return {.name = std::move(name),
            .receipt = std::move(receipt),
            .result = "VER=1.0\nRESULT= 1\nMSG=" + msg + "\n",
            .sent = std::move(sent),
            .before = std::move(before),
            .keptAsErr = true,
            .logged = riga.empty() ? "" : "Riga non eseguita " + riga + ": " + msg};
}

// Models 34, 41 and 22 with nobody at the till: a receipt that fails at its payment before
// its held-back sale went out leaves nothing in the next one; a held-back sale the register
// refuses, or whose connection is closed, fails the receipt there; a silent register fails
// the first line it did not answer with the time-out; a pulled serial line is no connection,
// a network connection closed under a line only a failed exchange (the time-out).
// A sale is held back until the next line (on Onda it goes at once): its failure names the
// sale, as the client wrote it, whichever line or payment sent it.
void everyLineJudged(int model) {
    PrintfPrinter printer(model);
    const Bodies opening = model == 41 ? Bodies{} : Bodies{"=C1"};
    auto with = [](Bodies a, const Bodies& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto script = [&printer](std::function<void(PrintfEngine&)> f) {
        return [&printer, f] {
            printer.script([&](PrintfEngine& e) {
                e.clearScripts();
                f(e);
            });
        };
    };
    const std::string vendite = "N\nR,1,2.50,ACQUA,R1\nR,1,1.00,PANE,R2\nT,0,CONTANTE\n-\n";
    const Bodies close = model == 22 ? Bodies{} : Bodies{"=c"};
    std::vector<q2::test::e2e::Step> steps = {
        failed("A: il pagamento fallisce", "N\nR,1,2.50,ACQUA,R1\nT,5,T10\n-\n",
               "Riga Totale non valida (totalizzatore non previsto) 'T,5,T10'",
               model == 22 ? with(opening, {"=R1/$250/(ACQUA)"}) : opening, {}),
        {.name = "B: solo le sue righe",
         .receipt = "N\nR,1,20.00,CENA,R1\nT,0,CONTANTE\n-\n",
         .sent = with(with(opening, {"=R1/$2000/(CENA)", "=S", "=T1"}), close)},
        failed("vendita rifiutata", vendite, "ERRORE GENERICO!", with(opening, {"=R1/$250/(ACQUA)"}),
               script([](PrintfEngine& e) { e.on("R1/", q2::test::PrintfAnswer::error('N'), 1); }),
               "'R,1,2.50,ACQUA,R1'"),
        failed("vendita rifiutata al pagamento", "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n", "ERRORE GENERICO!",
               with(opening, {"=R1/$250/(ACQUA)"}),
               script([](PrintfEngine& e) { e.on("R1/", q2::test::PrintfAnswer::error('N'), 1); }),
               "'R,1,2.50,ACQUA,R1'"),
        failed("registratore muto", vendite, "TIMEOUT: verificare connessione",
               model == 41 ? Bodies{"=R1/$250/(ACQUA)"} : opening,
               script([](PrintfEngine& e) { e.on("", q2::test::PrintfAnswer::of(q2::test::PrintfAnswer::Kind::Silence)); }),
               model == 41 ? "'R,1,2.50,ACQUA,R1'" : "'N'"),
        {.name = "di nuovo in linea",
         .receipt = vendite,
         .sent = with(with(opening, {"=R1/$250/(ACQUA)", "=R2/$100/(PANE)", "=S", "=T1"}), close),
         .before = script([](PrintfEngine&) {})},
    };
    if (model == 41)
        steps.push_back(failed("connessione chiusa alla vendita", vendite, "TIMEOUT: verificare connessione",
                               {"=R1/$250/(ACQUA)"},
                               script([](PrintfEngine& e) { e.faults.arm(q2::test::Fault::Closed, "=R1/"); })));
    else
        steps.push_back(failed("linea staccata al pagamento", vendite, "ERRORE DI CONNESSIONE!",
                               with(opening, {"=R1/$250/(ACQUA)", "=R2/$100/(PANE)", "=S", "=T1"}),
                               script([](PrintfEngine& e) { e.faults.arm(q2::test::Fault::Closed, "=T1"); })));
    q2::test::e2e::run(printer, {.model = std::to_string(model),
                                 .config = "SILENT=1\nIN_RT_MODE=1\nWR_STATO_RT=0\n",
                                 .startup = model == 41 ? Bodies{"<</?i/*3", "=K", "<</?m"} : Bodies{"=K", "<</?m"},
                                 .steps = steps});
}

TEST(RchEndToEnd, EveryLineJudgedSerialPrintf) { everyLineJudged(34); }
TEST(RchEndToEnd, EveryLineJudgedNetworkPrintf) { everyLineJudged(41); }
TEST(RchEndToEnd, EveryLineJudgedOnda) { everyLineJudged(22); }

// A key-code register as the sequence's printer (models 4 and 18 on a pseudo-terminal).
class KeycodePrinter : public q2::test::e2e::Printer {
public:
    explicit KeycodePrinter(int model) : model_(model), sim_(pump_) { sim_.runOnThread(); }
    ~KeycodePrinter() override { sim_.stopThread(); }
    Bodies take() override { return keycodeTake(sim_)(); }
    std::string iniLines() const override {
        return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n[" + std::to_string(model_) + "]\n";
    }
    std::string settingsLines() const override { return "COMPORT=3\n"; }
    void script(const std::function<void(q2::test::KeycodeEngine&)>& f) {
        sim_.paused([&] { f(sim_.engine); return 0; });
    }

private:
    int model_;
    q2::CallbackPump pump_;  // never run: the thread polls
    q2::test::KeycodePtySim sim_;
};

// Model 4 with nobody at the till: a sale whose acknowledgement never comes fails with the
// time-out, the register taken back later prints the next receipt, and a line pulled at the
// payment is no connection.
TEST(RchEndToEnd, EveryLineJudgedKeycode) {
    KeycodePrinter printer(4);
    const std::string vendite = "N,1\nR,1,1.00,PANE,R1\nT,0,CONTANTE\n-\n";
    const std::string vendita = saleRecord(" PANE ", "00000100", "01");
    auto arm = [&printer](q2::test::Fault fault, const char* passo) {
        return [&printer, fault, passo] { printer.script([&](q2::test::KeycodeEngine& e) { e.faults.arm(fault, passo); }); };
    };
    q2::test::e2e::run(
        printer,
        {.model = "4",
         .config = "SILENT=1\nIN_RT_MODE=0\n",
         .steps = {failed("vendita senza risposta", vendite, "TIMEOUT: verificare connessione", {vendita},
                          arm(q2::test::Fault::Missing, "data r")),
                   {.name = "di nuovo in linea", .receipt = vendite, .sent = {vendita, "100 u1040", "100 u1001"}},
                   failed("linea staccata al pagamento", vendite, "ERRORE DI CONNESSIONE!",
                          {vendita, "100 u1040", "100 u1001"}, arm(q2::test::Fault::Closed, "data u1001"))}});
}

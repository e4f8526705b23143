// The Ditron serial drivers in the real binary: one headless server per model, talking to
// the register simulator of the driver tests on a pseudo-terminal named in [PORTS]. Whole
// receipt files go in one at a time, as a till drops them; after each the test checks the
// result file, the key sequences the register received and the query answers.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/ditron_serial/ditron_sim.h"
#include "platform/event_pump.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::deliver;
using q2::test::DitronSim;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;
using Sent = std::vector<std::string>;

const std::string kDone = "VER=1.0\nRESULT= 0\n";

// "A" and key codes, or a bare request, as the register receives it.
std::string k(std::initializer_list<int> codes, const std::string& head = "A") {
    std::string s = head;
    for (int c : codes) s += static_cast<char>(c);
    return s;
}
// A text line: the string key, the length, 3 0, the text, the print-text key.
std::string line(const std::string& text) {
    return k({19, static_cast<int>(text.size()) + 2, 3, 0}) + text + static_cast<char>(56);
}
// Payloads written out in decimal, for readable failures.
Sent shown(const Sent& payloads) {
    Sent out;
    for (const std::string& p : payloads) {
        std::string s;
        for (unsigned char c : p) s += (s.empty() ? "" : " ") + std::to_string(c);
        out.push_back(s);
    }
    return out;
}

struct Step {
    std::string name;
    std::string receipt;  // lines ended by "\n"
    Sent sent;
    std::string result = kDone;
    std::string query = kAbsent;
    // Runs on the simulator, paused, before the receipt is dropped.
    std::function<void(DitronSim&)> before = {};
    // The receipt failed and was kept as SCONTR1.TXT.err (taken away after the check).
    bool keptAsErr = false;
    // Once the receipt is answered the line falls quiet: no more ACKs reach the register (the
    // last of the receipt's at most) while nothing is sent.
    bool quietAfter = false;
};

void run(int model, const std::string& section, const Sent& startup, const std::vector<Step>& steps) {
    q2::CallbackPump pump;  // never run: the simulator polls from its own thread
    DitronSim sim(pump);
    sim.runOnThread();
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    const std::string m = std::to_string(model);
    dir.write("config/QUILMERA2/settings.ini", exchanged("[CONFIG]\nMODEL=" + m + "\nCOMPORT=3\nID=1\nPATH=" +
                                                         dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI", exchanged("[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\nIN_RT_MODE=0\n"
                                              "[PORTS]\nCOM3=" + sim.slavePath() + "\n[" + m + "]\n" + section));
    const auto take = [&] {
        return sim.paused([&] {
            for (const auto& f : sim.frames) EXPECT_TRUE(f.bccOk);
            Sent out = sim.payloads();
            sim.clearRecord();
            return out;
        });
    };

    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(shown(take()), shown(startup));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) sim.paused([&] { step.before(sim); });
        ASSERT_EQ(deliver(dir, exchanged(step.receipt), 20s), exchanged(step.result))
            << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(shown(take()), shown(step.sent));
        if (step.quietAfter) {
            std::this_thread::sleep_for(300ms);
            EXPECT_LE(sim.paused([&] { return sim.acks; }), 1);
        }
        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), step.query == kAbsent ? kAbsent : exchanged(step.query));
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), step.keptAsErr);
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    }
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
    sim.stopThread();
}

// A sale with quantities, line discounts and surcharges, a subtotal discount, a tax code,
// a free text and every kind of payment.
const std::string kVendita =
    "N\n"
    "P,RSSMRA80A01H501U\n"
    "R,2,5.00,VINO,R3,-10%\n"
    "R,1,3.00,PANE,R1,-0.50\n"
    "R,1.5,4.00,OLIO,R2,+1.00\n"
    "D,Grazie\n"
    "S,-5%\n"
    "T,2.00,ASSEGNI\n"
    "T,3.00,BANCOMAT\n"
    "T,1.00,CREDITO\n"
    "T,1.00,CARTACREDITO\n"
    "T,0,CONTANTE\n"
    "-\n";

const std::string kCodiceFiscale = k({2, 35, 19, 16}) + "RSSMRA80A01H501U" + static_cast<char>(145);
// The payments in the order the driver gives them (cheques, debit cards, credit cards, credit,
// cash).
const Sent kPagamenti = {k({2, 13, 10, 10, 51}), k({3, 13, 10, 10, 54}), k({1, 13, 10, 10, 54}),
                         k({1, 13, 10, 10, 50}), k({49})};

Sent concat(std::initializer_list<Sent> parts) {
    Sent out;
    for (const Sent& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The sale when each description is printed as a text line under its item. The executor
// hands a sale's description with a blank each side: models 10 and 29 clean their texts,
// models 1 and 17 send them as they come.
Sent venditaConRighe(const std::string& blank) {
    const auto d = [&](const std::string& t) { return line(blank + t + blank); };
    return concat({{kCodiceFiscale, k({2, 27, 5, 13, 10, 10, 77, 1, 10, 13, 10, 10, 31}), d("VINO"),
                    k({1, 27, 3, 13, 10, 10, 75, 10, 13, 5, 10, 33}), d("PANE"),
                    k({1, 13, 5, 10, 10, 27, 4, 13, 10, 10, 76, 1, 13, 10, 10, 34}), d("OLIO"), line("Grazie"),
                    k({69, 5, 31})},
                   kPagamenti});
}

// The sale when each description is programmed before its item (red mode): a single item
// goes without quantity keys.
const Sent kVenditaRedMode = concat({
    {kCodiceFiscale, k({1, 35, 19, 4}) + "VINO" + static_cast<char>(145),
     k({2, 27, 5, 13, 10, 10, 77, 1, 10, 13, 10, 10, 31}), k({1, 35, 19, 4}) + "PANE" + static_cast<char>(145),
     k({3, 13, 10, 10, 75, 10, 13, 5, 10, 33}), k({1, 35, 19, 4}) + "OLIO" + static_cast<char>(145),
     k({1, 13, 5, 10, 10, 27, 4, 13, 10, 10, 76, 1, 13, 10, 10, 34}), line("Grazie"), k({69, 5, 31})},
    kPagamenti});

const Sent kRapporti = {k({16, 69, 69, 49}), k({15}), k({16, 69, 69, 69, 49}), k({15})};
const std::string kNoLastSco = "NUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n";

TEST(DitronEndToEnd, Model10) {
    run(10, "REDMODE=0\nZREPORTLEVEL=1\n", {"\x05"},
        {{.name = "vendita", .receipt = kVendita, .sent = venditaConRighe("")},
         {.name = "interrogazioni", .receipt = "?,MAT,LASTSCO\n", .sent = {"T"},
          .query = "DT12345678\n" + kNoLastSco},
         {.name = "cassetto", .receipt = "X\n", .sent = {k({37})}},
         {.name = "rapporti", .receipt = "A\nM\n", .sent = kRapporti},
         {.name = "chiusura", .receipt = "C\n", .sent = {k({17, 49, 49}), k({49}), k({15})}}});
}

TEST(DitronEndToEnd, Model29InRedMode) {
    run(29, "ZREPORTLEVEL=3\n", {"\x05"},
        {{.name = "vendita", .receipt = kVendita, .sent = kVenditaRedMode},
         {.name = "cassetto", .receipt = "X\n", .sent = {k({37})}},
         {.name = "chiusura", .receipt = "C\n", .sent = {k({17, 69, 69, 49, 49}), k({49}), k({15})}}});
}

TEST(DitronEndToEnd, Model1) {
    run(1, "USEENQ=0\nZREPORTLEVEL=2\n", {"S"},
        {{.name = "vendita", .receipt = kVendita, .sent = venditaConRighe(" ")},
         {.name = "interrogazioni", .receipt = "?,MAT,LASTSCO\n", .sent = {"T"},
          .query = "DT12345678\n" + kNoLastSco},
         // Texts that carry a frame of their own (the drawer's): only their printable bytes print.
         {.name = "testi con comandi",
          .receipt = "N\nR,1,1.00,PA\x10\x02\x01\x10\x10%\x10\x03\x07NE,R1\nD,Gra\x1Bzie\nT,0,CONTANTE\n-\n",
          .sent = {k({1, 27, 1, 13, 10, 10, 75}), line(" PA%NE "), line("Grazie"), k({49})}},
         {.name = "rapporti", .receipt = "A\nM\n", .sent = kRapporti},
         {.name = "chiusura", .receipt = "C\n", .sent = {k({17, 49}), k({49}), k({15})}}});
}

TEST(DitronEndToEnd, Model17) {
    run(17, "XREPORTLEVEL=1\nZREPORTLEVEL=2\n", {"S"},
        {{.name = "vendita", .receipt = kVendita, .sent = venditaConRighe(" ")},
         {.name = "interrogazioni", .receipt = "?,MAT,LASTSCO\n", .sent = {},
          .query = "MAT: ERR ERR NOT_SUPPORTED\n" + kNoLastSco},
         {.name = "cassetto", .receipt = "X\n", .sent = {k({37})}},
         {.name = "rapporti", .receipt = "A\nM\n", .sent = {k({16, 49}), k({15}), k({16, 69, 69, 69, 49}), k({15})}},
         {.name = "chiusura", .receipt = "C\n", .sent = {k({17, 69, 49}), k({49}), k({15})}}});
}

// A line that echoes every byte the server writes, on model 10 (which answers the register's
// ACK with one of its own, whatever DISABLENESTEDACK says): the receipts print with each key
// sequence sent once, and our own ACK coming back is never acknowledged again. Answered, it
// bounced between the server and the line without end, a core's worth of CPU and the log
// rewritten at every turn.
TEST(DitronEndToEnd, Model10OnAnEchoingLine) {
    const std::string receipt = "N\nR,1,2.50,ACQUA,R1\nT,1.00,ASSEGNI\nT,0,CONTANTE\n-\n";
    run(10, "REDMODE=0\n", {"\x05"},
        {{.name = "linea che ripete ogni byte",
          .receipt = receipt,
          .sent = {k({1, 27, 2, 13, 5, 10, 75}), line("ACQUA"), k({1, 13, 10, 10, 51}), k({49})},
          .before = [](DitronSim& sim) { sim.faults.arm(q2::test::Fault::Echo); },
          .quietAfter = true},
         {.name = "cassetto", .receipt = "X\n", .sent = {k({37})}, .quietAfter = true}});
}

// An answer without end at a sale, then the line pulled at the payment that closes the
// receipt: each fails its receipt with what went wrong (the protocol, the connection), never
// success, and nothing after the failing line is keyed.
TEST(DitronEndToEnd, Model10AnswersOnlyWhatTheRegisterConfirmed) {
    const std::string receipt = "N\nR,1,2.50,ACQUA,R1\nT,1.00,ASSEGNI\nT,0,CONTANTE\n-\n";
    const std::string sale = k({1, 27, 2, 13, 5, 10, 75});
    run(10, "REDMODE=0\n", {"\x05"},
        {{.name = "risposta senza fine alla vendita",
          .receipt = receipt,
          .sent = {sale},
          .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI PROTOCOLLO!\n",
          .before =
              [](DitronSim& sim) {
                  sim.faults.setFloodLimit(64 * 1024);
                  sim.faults.arm(q2::test::Fault::Flood, "sale");
              },
          .keptAsErr = true},
         {.name = "di nuovo confermato",
          .receipt = receipt,
          .sent = {sale, line("ACQUA"), k({1, 13, 10, 10, 51}), k({49})}},
         {.name = "linea persa al pagamento finale",
          .receipt = receipt,
          .sent = {sale, line("ACQUA"), k({1, 13, 10, 10, 51}), k({49})},
          .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
          .before = [](DitronSim& sim) { sim.faults.arm(q2::test::Fault::Closed, "payment", 2); },
          .keptAsErr = true}});
}

}  // namespace

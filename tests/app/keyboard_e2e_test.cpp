// The keyboard-emulation drivers in the real binary: one headless server per sequence,
// talking to the register simulator of the driver tests on a pseudo-terminal named in
// [PORTS]. Each sequence drops its receipts one at a time, as a till does, and after each
// one checks the result file, the key messages the register received and the boxes.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/sweda_sim.h"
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
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::SwedaSim;
using q2::test::TempDir;
using Sent = std::vector<std::string>;

const std::string kDone = "VER=1.0\nRESULT= 0\n";

// The Sweda register on the master side of a pty, answering from its own thread.
class SwedaRegister {
public:
    SwedaRegister(int model, std::string section) : model_(model), section_(std::move(section)), sim_(pump_) {
        sim_.runOnThread();
    }
    ~SwedaRegister() { sim_.stopThread(); }

    Sent take() {
        return sim_.paused([this] {
            Sent out = sim_.messages;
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
    std::string iniLines() const {
        return "[PORTS]\nCOM3=" + sim_.slavePath() + "\n[" + std::to_string(model_) + "]\n" + section_;
    }

private:
    int model_;
    std::string section_;
    q2::CallbackPump pump_;  // never run: the thread polls
    SwedaSim sim_;
};

struct Step {
    std::string name{};
    std::string receipt{};  // UTF-8, lines ended by "\n"
    std::string result = kDone;
    Sent sent{};
    std::string query = kAbsent;  // QRYRES1.txt
    std::vector<std::string> boxes{};  // shown to the operator while the receipt ran
    bool keptAsErr = false;            // the receipt failed and was kept as SCONTR1.TXT.err
    std::function<void(SwedaSim&)> before{};  // scripts the register before the receipt
};

// `config`: further lines of the [CONFIG] section of QUILMERA2.INI.
void run(SwedaRegister& reg, const std::string& model, const Sent& startup, const std::vector<Step>& steps,
         const std::string& config = "") {
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", exchanged("[CONFIG]\nMODEL=" + model + "\nCOMPORT=3\nID=1\nPATH=" +
                                                         dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI", exchanged("[CONFIG]\nIN_RT_MODE=0\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\n" +
                                              config + reg.iniLines()));

    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt")
                                                 << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(boxesIn(dir.read("stdout.txt")), std::vector<std::string>{});
    EXPECT_EQ(reg.take(), startup);
    std::size_t seen = dir.read("stdout.txt").size();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) reg.script(step.before);
        // A limit for a server that never answers, far past what a loaded machine needs.
        const std::string result = deliver(dir, exchanged(step.receipt), 60s);
        ASSERT_EQ(result, exchanged(step.result)) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(reg.take(), step.sent);
        const std::string out = dir.read("stdout.txt");
        EXPECT_EQ(boxesIn(out.substr(seen)), step.boxes);
        seen = out.size();
        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), step.query == kAbsent ? kAbsent : exchanged(step.query));
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), step.keptAsErr);
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    }
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

// Today as the register's date request wants it: ddmmyy.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[8];
    std::strftime(text, sizeof text, "%d%m%y", &local);
    return text;
}

TEST(KeyboardEndToEnd, Sweda) {
    SwedaRegister reg(2, "EOT_DELAY=2\nFC_MODE=1\n");
    reg.script([](SwedaSim& s) { s.on("K0021T1", "AEDATA\r", 1); });
    run(reg, "2", {"KRCL"},
        {
            {.name = "vendita",
             .receipt = "N,1\nP,RSSMRA80A01H501U\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\nR,0.5,1.50,OLIO,R2,+1.00\n"
                        "D,Grazie\nS,-5%\nT,2.00,ASSEGNI\nT,3.00,BANCOMAT\nT,2.00,TR,2\n"
                        "T,0,CONTANTE\n-\n",
             .sent = {"KRCL", "KR2* ", "KR500R3VINO ROSSO", "KR- ", "KR10% ", "KR300R1PANE", "KR- ", "KR0. ",
                      "KR5GE", "KR0. ", "KR5* ", "KR150R2OLIO", "KR1GE", "KXSEGrazie", "KRST", "KR- ", "KR5% ",
                      "KXST", "KXFCRSSMRA80A01H501U", "KX200T2", "KX300T4", "KX200T2", "KXT1"}},
            {.name = "cassetto", .receipt = "X\n", .sent = {"KXAC"}},
            // Texts that carry a message of their own: only their printable bytes are typed.
            {.name = "testi con comandi",
             .receipt = "N,1\nR,1,2.50,PANE\x04KXT1\x1B,R3\nD,Grazie\x0BKXAC\x01\nT,0,CONTANTE\n-\n",
             .sent = {"KRCL", "KR250R3PANEKXT1", "KXSEGrazieKXAC", "KXT1"}},
            {.name = "rapporti", .receipt = "A\nM\n", .sent = {"K001T1", "KR0T1"}},
            {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"K0021T1", "KX" + today() + "ST", "K0021T1"}},
            {.name = "interrogazioni", .receipt = "?,MAT,LASTSCO\n", .sent = {},
             .query = "MAT: ERR ERR NOT_SUPPORTED\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
        });
}

// An answer without end at a sale, then the line pulled under the payment that closes the
// receipt: each fails its receipt with what went wrong (the protocol, the connection), never
// success.
TEST(KeyboardEndToEnd, SwedaAnswersOnlyWhatTheRegisterConfirmed) {
    SwedaRegister reg(2, "EOT_DELAY=2\n");
    const std::string receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n";
    run(reg, "2", {"KRCL"},
        {
            {.name = "risposta senza fine alla vendita",
             .receipt = receipt,
             .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI PROTOCOLLO!\n",
             .sent = {"KRCL", "KR250R1ACQUA"},
             .boxes = {"ERRORE DI PROTOCOLLO!", "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true,
             .before =
                 [](SwedaSim& s) {
                     s.faults.setFloodLimit(64 * 1024);
                     s.faults.arm(q2::test::Fault::Flood, "KR250R1ACQUA");
                 }},
            {.name = "di nuovo confermato", .receipt = receipt, .sent = {"KRCL", "KR250R1ACQUA", "KXT1"}},
            {.name = "linea persa al pagamento",
             .receipt = receipt,
             .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
             .sent = {"KRCL", "KR250R1ACQUA", "KXT1"},
             .boxes = {"ERRORE DI CONNESSIONE!", "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true,
             .before = [](SwedaSim& s) { s.faults.arm(q2::test::Fault::Closed, "KXT1"); }},
        });
}

// A register that stays silent at a sale answers 2, a lost connection, which AUTOIGNORE (a
// time-out's switch) does not pass over: the receipt fails there, nothing after the sale goes
// out, and the next receipt, the register answering again, is printed.
TEST(KeyboardEndToEnd, ASilentSwedaFailsItsReceiptEvenWithAutoIgnore) {
    SwedaRegister reg(2, "EOT_DELAY=2\n");
    const std::string receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n";
    run(reg, "2", {"KRCL"},
        {
            {.name = "registratore muto alla vendita",
             .receipt = receipt,
             .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
             .sent = {"KRCL", "KR250R1ACQUA"},
             .boxes = {"ERRORE DI CONNESSIONE!", "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true,
             .before = [](SwedaSim& s) { s.on("KR250R1ACQUA", std::vector<std::string>{}, 1); }},
            {.name = "di nuovo in linea", .receipt = receipt, .sent = {"KRCL", "KR250R1ACQUA", "KXT1"}},
        },
        "AUTOIGNORE=1\n");
}

// A line that echoes every message the server types (a half-duplex adapter): our own message
// coming back is no answer. The register's receipt goes through, each message once; a sale the
// register refuses, or one it never answers, fails its receipt instead of reading the echo as
// done.
TEST(KeyboardEndToEnd, AnEchoingSwedaLineIsNoAnswer) {
    SwedaRegister reg(2, "EOT_DELAY=2\n");
    const std::string receipt = "N,1\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n";
    run(reg, "2", {"KRCL"},
        {
            {.name = "linea che ripete ogni messaggio",
             .receipt = receipt,
             .sent = {"KRCL", "KR250R1ACQUA", "KXT1"},
             .before = [](SwedaSim& s) { s.faults.arm(q2::test::Fault::Echo); }},
            {.name = "vendita rifiutata, con l'eco",
             .receipt = receipt,
             .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE GENERICO!\n",
             .sent = {"KRCL", "KR250R1ACQUA", "KRCL"},
             .boxes = {"ERRORE GENERICO!", "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true,
             .before = [](SwedaSim& s) { s.on("KR250R1ACQUA", "DE1\r", 1); }},
            {.name = "registratore muto, con l'eco",
             .receipt = receipt,
             .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
             .sent = {"KRCL", "KR250R1ACQUA"},
             .boxes = {"ERRORE DI CONNESSIONE!", "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true,
             .before = [](SwedaSim& s) { s.on("KR250R1ACQUA", std::vector<std::string>{}, 1); }},
        });
}

}  // namespace

namespace {

TEST(KeyboardEndToEnd, OtherSwedaRegisters) {
    struct Case {
        const char* model;
        Sent startup;
        Sent sale;
        Sent reports;
        const char* closure;
        Sent subtotalAmount{};  // S,-1.15 after a sale, where the case looks at it
    };
    const Case cases[] = {
        {"24",
         {"KXCL"},
         {"KXCL", "KX2* ", "KX500R3VINO ROSSO", "KX- ", "KX10% ", "KX300R1PANE", "KX- ", "KX0. ", "KX5GE", "KX0. ",
          "KX5* ", "KX150R2OLIO", "KX1GE", "KXGrazieAC", "KXST", "KX- ", "KX5% ", "KXST", "KXST",
          "KXCFRSSMRA80A01H501U", "KX200T2", "KX300T4", "KX200T2", "KXT1"},
         {"K001T1", "KX0T1"},
         "K0021T1",
         // The amount typed in its exact cents.
         {"KXCL", "KX500R1X", "KXST", "KX- ", "KX115GE", "KXT1"}},
        {"21",
         {"KXCL"},
         {"KX80ST", "KXFCRSSMRA80A01H501U", "KX2* ", "KX500R3VINO ROSSO", "KX- ", "KX10% ", "KX300R1PANE", "KX- ",
          "KX0. ", "KX5GE", "KX0. ", "KX5* ", "KX150R2OLIO", "KX1GE", "KXSEGrazie", "KXST", "KX- ", "KX5% ", "KXST",
          "KX200T2", "KX300T4", "KX200T2", "KXT1"},
         {"KX83ST", "KZ1T1", "KX80ST", "KX0T1"},
         "KZ0T1"},
        // Descriptions go as the receipt file gives them, with the executor's blank each side.
        {"11",
         {"KRCL"},
         {"KRCL", "KX2* ", "KX500R3  VINO ROSSO ", "KX- ", "KX100GE", "KXSE(sconto 10,0%)", "KX300R1  PANE ", "KX- ",
          "KX050GE", "KX0. ", "KX5* ", "KX150R2  OLIO ", "KX100GE", "KXSEGrazie", "KXST", "KX- ", "KX5% ", "KXST",
          "KXFCRSSMRA80A01H501U", "KX200T2", "KX300T4", "KX200T2", "KXT1"},
         {"KX01T1", "KX0T1"},
         "KZ021T1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SwedaRegister reg(std::stoi(c.model), "FC_MODE=1\n");
        // Sweda204 reads the date request on a line after the closure's first answer.
        const bool sweda204 = std::string(c.model) == "21";
        reg.script([&](SwedaSim& s) {
            s.on(c.closure, sweda204 ? std::vector<std::string>{"OK\r", "AEDATA\r"} : std::vector<std::string>{"AEDATA\r"},
                 1);
        });
        std::vector<Step> steps{
            {.name = "vendita",
             .receipt = "N,1\nP,RSSMRA80A01H501U\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\n"
                        "R,0.5,1.50,OLIO,R2,+1.00\nD,Grazie\nS,-5%\nT,2.00,ASSEGNI\nT,3.00,BANCOMAT\n"
                        "T,2.00,TR,2\nT,0,CONTANTE\n-\n",
             .sent = c.sale},
            {.name = "cassetto", .receipt = "X\n", .sent = {"KXAC"}},
            {.name = "rapporti", .receipt = "A\nM\n", .sent = c.reports},
            {.name = "chiusura fiscale",
             .receipt = "C\n",
             .sent = sweda204 ? Sent{"KX83ST", c.closure, "KZ" + today() + "ST", c.closure, "KX80ST"}
                              : Sent{c.closure, "KX" + today() + "ST", c.closure}},
        };
        if (!c.subtotalAmount.empty())
            steps.push_back({.name = "sconto sul subtotale",
                             .receipt = "N,1\nR,1,5.00,X,R1\nS,-1.15\nT,0,CONTANTE\n-\n",
                             .sent = c.subtotalAmount});
        run(reg, c.model, c.startup, steps);
    }
}

}  // namespace

namespace {

// A description that begins with a digit is kept apart from the department by one blank, so
// the register never reads its digits as the department's; a free text typed without "SE"
// that the register would read as a sale is refused before it goes.
TEST(KeyboardEndToEnd, TextsStayOutOfTheNumbersBeforeThem) {
    struct Case {
        int model;
        Sent startup;
        Sent sale;
    };
    const Case cases[] = {
        {2, {"KRCL"}, {"KRCL", "KR250R1 0 PANE", "KR100R2 2 PANINI", "KR150R3PANE", "KXT1"}},
        {21, {"KXCL"}, {"KX80ST", "KX250R1 0 PANE", "KX100R2 2 PANINI", "KX150R3PANE", "KXT1"}},
        {24, {"KXCL"}, {"KXCL", "KX250R1 0 PANE", "KX100R2 2 PANINI", "KX150R3PANE", "KXT1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SwedaRegister reg(c.model, "");
        std::vector<Step> steps{
            {.name = "descrizioni che cominciano con una cifra",
             .receipt = "N,1\nR,1,2.50,\"0 PANE\",R1\nR,1,1.00,2 PANINI,R2\nR,1,1.50,PANE,R3\nT,0,CONTANTE\n-\n",
             .sent = c.sale},
        };
        if (c.model == 24)
            steps.push_back({.name = "testo libero che sembra una vendita",
                             .receipt = "N,1\nR,1,1.00,PANE,R1\nD,99999R1OMAGGIO\nT,0,CONTANTE\n-\n",
                             .result = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n",
                             .sent = {"KXCL", "KX100R1PANE"},
                             .boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"},
                             .keptAsErr = true});
        run(reg, std::to_string(c.model), c.startup, steps);
    }
}

}  // namespace

// The Ditron command-language drivers in the real binary: one headless server per model,
// talking to the stand-ins of the driver tests - the maker's service taking command files
// (model 31), the register's web service (model 32) and the register's TCP stream (model
// 39). Receipts of every kind are dropped one at a time; each must succeed, and the batch
// it sent is checked for its telling lines.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_sequence.h"
#include "support/answer_fault.h"
#include "drivers/ditron_command/rest_sim.h"
#include "drivers/ditron_command/stream_sim.h"
#include "drivers/ditron_command/winecr_service_sim.h"
#include "support/server_output.h"
#include "support/loopback_relay.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::deliver;
using q2::test::exchanged;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;

const std::string kDone = "VER=1.0\nRESULT= 0\n";

struct Step {
    std::string name;
    std::string receipt;             // UTF-8, lines ended by "\n"
    std::vector<std::string> lines;  // each must stand in what the register received
};

// Every receipt kind, with what each model's batch must carry for it.
std::vector<Step> steps(bool commandFile) {
    const std::string cash = commandFile ? "CHIUS T= 1" : "chius t= 1";
    const std::string cheque = commandFile ? "CHIUS T= 3,IMP=2.00" : "chius t= 3,imp=2.00";
    std::vector<Step> s = {
        {"vendita con sconti e pagamenti",
         "N\nR,1,2.50,ACQUA,R1\nR,2,1.00,PANE,R2,-10%\nR,1,3.00,OLIO,R3,-0.50\nS,-5%\nT,2.00,ASSEGNI\n"
         "T,1.00,BANCOMAT\nT,0,CONTANTE\n-\n",
         {"inp term = TSAPRITRA", "vend rep= 1, pre=2.50, des='ACQUA'", "vend rep= 2, pre=1.00, qty=2, des='PANE'",
          "vend rep= 3, pre=3.00, des='OLIO'", "Sconto val=0.50", cheque, cash, "inp term = TSCHIUTRA"}},
        {"documento non fiscale", "N,-\nD,Testo libero\n-\n", {"nofis apri, solosco", "nofis riga='Testo libero'"}},
        {"giornale e rapporto", "A\nM\n", {"report num=2", "report num=3"}},
        {"stampa giornale elettronico", "@,2,01/03/2024,31/03/2024\n", {"dgfe datai=010324,dataf=310324"}},
        {"display", "§,1,Ciao,Mondo\n", {"VIS OPE1='Ciao', OPE2='Mondo', CLI1='', CLI2=''"}},
        {"cassetto", "X\n", {"inp term=TSAPCA"}},
        {"codice a barre", "N,-\nB,EAN13,1,0,8001234567890\n-\n", {"nofis riga='8001234567890', barcode=1, NASCONDITESTO=1"}},
        {"chiusura fiscale", "C\n", {"CHIAVE Z", "azzgio tipo=1", "RTEJ INVIOAE"}},
        // A description that tries to close its value and the receipt: the apostrophes are
        // doubled, the control byte prints as a blank, and the text stays one value.
        {"testo con un comando", "N\nR,1,2.50,ACQUA'\x03" "CHIUS T=1 ',R1\nT,0,CONTANTE\n-\n",
         {"vend rep= 1, pre=2.50, des='ACQUA'' CHIUS T=1 '''", cash}},
    };
    if (commandFile) {
        s.push_back({"annullo", "*,01/03/2024,34,12,10.00,\nR,1,10.00,X,R1\nT,10.00,CONTANTE\n-\n",
                     {"DGFE DATAI=010324,DATAF=010324", "INP TERM=188", "VEND REP=1 , PRE=10 , DES='X'", "CHIUS"}});
        s.push_back({"reso", "/,01/03/2024,34,12,\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
                     {"INP TERM=180", "INP ALFA=00120034, TERM=145", "CHIUS"}});
    }
    return s;
}

// Starts the server on `model` with the settings given, runs the steps and checks each
// batch through `received`, which returns everything the register got since the last call.
void run(const std::string& model, const std::string& settings, const std::string& ini, TempDir& dir,
         const std::vector<Step>& sequence, const std::function<std::string()>& received) {
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", exchanged("[CONFIG]\nMODEL=" + model + "\n" + settings + "ID=1\nPATH=" +
                                                         dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI", exchanged("[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\nIN_RT_MODE=1\n"
                                              "WR_STATO_RT=1\n" + ini));
    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
    received();
    for (const Step& step : sequence) {
        SCOPED_TRACE(step.name);
        const std::string result = deliver(dir, exchanged(step.receipt), 20s);
        ASSERT_EQ(result, exchanged(kDone)) << readOr(dir, "prog/QUILMERA2.LOG");
        const std::string got = received();
        for (const std::string& line : step.lines)
            EXPECT_NE(got.find(line), std::string::npos) << line << "\n in: " << got;
    }
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

TEST(DitronCommandEndToEnd, CommandFileService) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("prog"));
    q2::test::WinEcrServiceSim service(dir.file("prog/disco.txt"), dir.file("prog/disco.err"));
    // The register's exports for the void: VAT table, departments, the day's journal.
    const std::string e = "\x1b|";
    service.iva = "ALIQUOTA1,ALIQ: 22.00\r\n";
    service.reparti = "REPARTO 1,X,X,X,IVA: 1\r\n";
    service.giornale = "a" + e + "b" + e + "  DOCUMENTO COMMERCIALE\r\n" + "a" + e + "b" + e + "c" + e + "  X" + e +
                       "e" + e + " 22.00      10,00\r\n" + "a" + e + "b" + e + "  DOCUMENTO N. 0012-0034\r\n";
    // The register's answer line to the last-document question, as it stands.
    service.lastSco = "0012 0034";
    std::size_t seen = 0;
    run("31", "COMPORT=0\n", "[31]\nDITRONTIMEOUT=10\n", dir, steps(true), [&] {
        std::string all;
        const auto taken = service.taken();
        for (; seen < taken.size(); ++seen) all += taken[seen];
        return all;
    });
    EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), "0012 0034\r\n");
}

// The service as it runs by itself, its exports unscripted: a sale becomes document 35 of
// closure 12 in the register's journal, and a void by those numbers finds it in the day's
// export and sends its lines again, each department through its VAT rate.
TEST(DitronCommandEndToEnd, CommandFileServiceVoidsItsOwnDocumentByNumbers) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("prog"));
    q2::test::WinEcrServiceSim service(dir.file("prog/disco.txt"), dir.file("prog/disco.err"));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char today[48];
    std::snprintf(today, sizeof today, "%02d/%02d/%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    std::size_t seen = 0;
    const std::vector<Step> sequence = {
        {"vendita", "N\nR,1,2.50,ACQUA,R1\nR,2,1.00,PANE,R2\nT,0,CONTANTE\n-\n", {"vend rep= 1, pre=2.50, des='ACQUA'"}},
        {"annullo per numeri",
         "*," + std::string(today) + ",35,12\n",
         {"DGFE DATAI=", "INP TERM=188", "INP ALFA=00120035, TERM=145", "VEND REP=1 , PRE=2.5 , DES='ACQUA'",
          "VEND REP=2 , PRE=2 , DES='PANE'", "CHIUS"}},
    };
    run("31", "COMPORT=0\n", "[31]\nDITRONTIMEOUT=10\n", dir, sequence, [&] {
        std::string all;
        const auto taken = service.taken();
        for (; seen < taken.size(); ++seen) all += taken[seen];
        return all;
    });
    // The register's own numbers after the sale; the void writes nothing there while
    // WR_STATO_RT_ON_VOID is 0.
    EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), "0012 0035\r\n");
}

TEST(DitronCommandEndToEnd, WebService) {
    TempDir dir;
    q2::test::DitronRestSim sim;
    sim.on("/dwn/LASTSCO1.TXT", [](const q2::test::DitronRestSim::Request&) {
        return q2::test::DitronRestSim::Reply{200, "0012 0035\r\n"};
    });
    std::size_t seen = 0;
    run("32", "COMPORT=0\nIP=" + sim.address() + "\n", "[31]\nMATRICOLART=25IAT000009\n", dir, steps(false), [&] {
        std::string all;
        const auto requests = sim.requests();
        for (; seen < requests.size(); ++seen) {
            auto it = requests[seen].fields.find("content");
            if (it != requests[seen].fields.end()) all += it->second + "\r\n";
        }
        return all;
    });
    EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), "0012 0035\r\n");
}

TEST(DitronCommandEndToEnd, TcpStream) {
    TempDir dir;
    q2::test::DitronStreamSim sim;
    std::size_t seen = 0;
    run("39", "COMPORT=1\nIP=127.0.0.1\nTCPPORT=" + std::to_string(sim.port()) + "\n", "[39]\nMATRICOLART=25IAT000010\n",
        dir, steps(false), [&] {
            sim.settle();
            std::string all;
            const auto batches = sim.batches();
            for (; seen < batches.size(); ++seen)
                for (const std::string& line : batches[seen]) all += line + "\r\n";
            return all;
        });
    EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), "00000000\r\n");
}

// Without MATRICOLART the stream driver asks the operator for the serial number; on the
// headless server's terminal the line typed is the answer, upper-cased, kept in [39] and
// sent in the refund's reference to the earlier document.
TEST(DitronCommandEndToEnd, TheSerialNumberTypedOnTheTerminalReachesTheRegister) {
    TempDir dir;
    q2::test::DitronStreamSim sim;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini",
              exchanged("[CONFIG]\nMODEL=39\nCOMPORT=1\nIP=127.0.0.1\nTCPPORT=" + std::to_string(sim.port()) +
                        "\nID=1\nPATH=" + dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI",
              exchanged("[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\nIN_RT_MODE=1\nWR_STATO_RT=1\n"));
    ServerProcess server(QUILMERA2_BINARY, dir, {}, {.terminal = true});
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
    server.answer("ab123");
    const std::string result =
        deliver(dir, exchanged("/,01/03/2024,34,12,\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n"), 20s);
    ASSERT_EQ(result, exchanged(kDone)) << readOr(dir, "stdout.txt") << readOr(dir, "prog/QUILMERA2.LOG");
    sim.settle();
    std::string sent;
    for (const auto& batch : sim.batches())
        for (const std::string& line : batch) sent += line + "\r\n";
    EXPECT_NE(sent.find("INP ALFA='AB123', TERM=145"), std::string::npos) << sent;
    EXPECT_NE(readOr(dir, "prog/QUILMERA2.INI").find("MATRICOLART=AB123"), std::string::npos)
        << readOr(dir, "prog/QUILMERA2.INI");
    EXPECT_NE(readOr(dir, "stdout.txt").find("[Quilmera2] Inserire la matricola del registratore di cassa\n"),
              std::string::npos)
        << readOr(dir, "stdout.txt");
    EXPECT_NE(readOr(dir, "prog/QUILMERA2.LOG").find("Inserire la matricola del registratore di cassa -> \"ab123\""),
              std::string::npos);
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

// ---- numbers that do not fit their fields ----

// The maker's service of model 31 on a folder of its own, as a printer of the shared sequence.
class CommandFileService : public q2::test::e2e::Printer {
public:
    CommandFileService() : service_(dir_.file("disco.txt"), dir_.file("disco.err")) {}
    q2::test::e2e::Sent take() override {
        q2::test::e2e::Sent out;
        const auto taken = service_.taken();
        for (; seen_ < taken.size(); ++seen_) out.push_back(taken[seen_]);
        return out;
    }
    std::string iniLines() const override {
        return "[31]\nFILEDITRON=" + dir_.file("disco.txt") + "\nDITRONTIMEOUT=10\nMATRICOLART=25IAT000001\n";
    }
    std::string settingsLines() const override { return "COMPORT=0\n"; }

private:
    TempDir dir_;
    q2::test::WinEcrServiceSim service_;
    std::size_t seen_ = 0;
};

// A batch's text with the answer files its questions name in the program's folder (a
// temporary folder of its own) written by their names alone.
std::string withFileNames(std::string text) {
    for (std::size_t at = text.find("FILE='"); at != std::string::npos; at = text.find("FILE='", at + 6)) {
        const std::size_t end = text.find('\'', at + 6);
        const std::size_t slash = text.rfind('/', end);
        if (end != std::string::npos && slash != std::string::npos && slash > at) text.erase(at + 6, slash + 1 - (at + 6));
    }
    return text;
}

// The register's TCP stream of model 39: the lines of every batch, in order.
class StreamRegister : public q2::test::e2e::Printer {
public:
    q2::test::e2e::Sent take() override {
        sim_.settle();
        q2::test::e2e::Sent out;
        const auto batches = sim_.batches();
        for (; seen_ < batches.size(); ++seen_)
            for (const std::string& line : batches[seen_]) out.push_back(withFileNames(line));
        return out;
    }
    std::string iniLines() const override { return "[39]\nMATRICOLART=25IAT000010\n"; }
    std::string settingsLines() const override {
        return "COMPORT=1\nIP=127.0.0.1\nTCPPORT=" + std::to_string(sim_.port()) + "\n";
    }
    q2::test::DitronStreamSim& sim() { return sim_; }

private:
    q2::test::DitronStreamSim sim_;
    std::size_t seen_ = 0;
};

// A closure number of five digits, a negative document number, a negative closure number of
// a return: each would be written into the eight digits that name the document as another
// reference. The receipt answers 310 at its first line, which the log names, and nothing
// of it reaches the register.
std::vector<q2::test::e2e::Step> referencesThatDoNotFit() {
    auto refused = [](std::string name, std::string receipt) {
        const std::string first = receipt.substr(0, receipt.find('\n'));
        return q2::test::e2e::Step{.name = std::move(name),
                                   .receipt = std::move(receipt),
                                   .result = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n",
                                   .boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"},
                                   .keptAsErr = true,
                                   .logged = "Riga non eseguita '" + first + "': Valori non validi"};
    };
    return {
        refused("annullo con una chiusura di cinque cifre", "*,05/03/2024,34,10012\n"),
        refused("annullo con un documento negativo", "*,05/03/2024,-1,12\n"),
        refused("reso con un documento negativo", "/,05/03/2024,-34,12\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n"),
        refused("reso con un documento di cinque cifre", "/,05/03/2024,10034,12\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n"),
    };
}

TEST(DitronCommandEndToEnd, CommandFileRefusesReferencesThatDoNotFit) {
    CommandFileService service;
    q2::test::e2e::run(service, {.model = "31",
                                 .config = "IN_RT_MODE=1\nWR_STATO_RT=1\n",
                                 .startup = {"CLEAR\r\n\r\n"},
                                 .steps = referencesThatDoNotFit()});
}

TEST(DitronCommandEndToEnd, TcpStreamRefusesReferencesThatDoNotFit) {
    StreamRegister reg;
    q2::test::e2e::run(reg, {.model = "39",
                             .config = "IN_RT_MODE=1\nWR_STATO_RT=1\n",
                             .startup = {"BATCHSTART", "CLEAR", "BATCHEND", ""},
                             .steps = referencesThatDoNotFit()});
}

// The register goes away under a receipt and then for a while: the receipt that lost its
// connection at the payment and the one that found no register both fail as a register that
// did not answer (never success, never without an answer), and the register's return is found
// by the next receipt, which carries nothing of the failed ones.
TEST(DitronCommandEndToEnd, TcpStreamAnswersTheLostConnectionAndFindsTheRegisterAgain) {
    StreamRegister reg;
    // The stream sends the receipt at its close.
    const std::string lost = "VER=1.0\nRESULT= 1\nMSG=TIMEOUT: verificare connessione\n";
    const std::vector<std::string> boxes = {"ERRORE DI TIMEOUT!", "Si desidera annullare l'emissione dello scontrino?"};
    const q2::test::e2e::Sent head = {"BATCHSTART", "CLEAR", "CHIAVE REG", "inp term = TSAPRITRA"};
    auto with = [&](std::vector<std::string> rest) {
        q2::test::e2e::Sent all = head;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    auto serialQuestion = [&](q2::test::e2e::Sent receipt) {
        q2::test::e2e::Sent all = {"BATCHSTART", "CLEAR", "CHIAVE REG", "INFO CODICE=1, FILE='MATRICOLA.TXT'",
                                   "BATCHEND", ""};
        all.insert(all.end(), receipt.begin(), receipt.end());
        return all;
    };
    auto lastReceipt = [&](q2::test::e2e::Sent receipt) {
        for (const char* l : {"BATCHSTART", "CLEAR", "INFO CODICE=10, FILE='LASTSCO1.TXT'", "BATCHEND", ""})
            receipt.push_back(l);
        return receipt;
    };
    q2::test::e2e::run(
        reg, {.model = "39",
              .startup = {"BATCHSTART", "CLEAR", "BATCHEND", ""},
              .steps = {
                  {.name = "connessione chiusa al pagamento",
                   .receipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n",
                   .result = lost,
                   // The serial number asked at the first opening, then the receipt up to
                   // the payment whose reply was cut by the closed connection.
                   .sent = serialQuestion(with({"vend rep= 1, pre=2.50, des='ACQUA'", "chius t= 1"})),
                   .boxes = boxes,
                   .before = [&] { reg.sim().faults.arm(q2::test::Fault::Closed, "chius t="); },
                   .keptAsErr = true},
                  {.name = "registratore spento",
                   .receipt = "N\nR,1,3.00,PANE,R1\nT,0,CONTANTE\n-\n",
                   .result = lost,
                   .boxes = boxes,
                   .before = [&] { reg.sim().setReachable(false); },
                   .keptAsErr = true},
                  {.name = "registratore di nuovo raggiungibile",
                   .receipt = "N\nR,1,4.00,VINO,R1\nT,0,CONTANTE\n-\n",
                   .sent = lastReceipt(with({"vend rep= 1, pre=4.00, des='VINO'", "chius t= 1",
                                             "inp term = TSCHIUTRA", "BATCHEND", ""})),
                   .lastSco = "00000000\n",
                   .before = [&] { reg.sim().setReachable(true); }},
              }});
}

// AUTOIGNORE passes a time-out over, but never a receipt that surely never reached the
// register: the stream sends the whole receipt at its close, and a register not reached then
// got nothing of it, one that dropped the connection mid-batch none of the lines after. The
// receipt fails as it would with the switch off, and prints in full once the register is back.
TEST(DitronCommandEndToEnd, TcpStreamUnderAutoIgnoreNeverAnswersAnUnsentReceiptAsDone) {
    StreamRegister reg;
    const q2::test::e2e::Sent serialQuestion = {"BATCHSTART", "CLEAR", "CHIAVE REG",
                                                "INFO CODICE=1, FILE='MATRICOLA.TXT'", "BATCHEND", ""};
    const q2::test::e2e::Sent lastReceipt = {"BATCHSTART", "CLEAR", "INFO CODICE=10, FILE='LASTSCO1.TXT'", "BATCHEND",
                                             ""};
    auto receipt = [&](const std::string& sale, q2::test::e2e::Sent before) {
        for (const char* l : {"BATCHSTART", "CLEAR", "CHIAVE REG", "inp term = TSAPRITRA"}) before.push_back(l);
        for (const std::string& l : {sale, std::string("chius t= 1"), std::string("inp term = TSCHIUTRA"),
                                     std::string("BATCHEND"), std::string("")})
            before.push_back(l);
        before.insert(before.end(), lastReceipt.begin(), lastReceipt.end());
        return before;
    };
    q2::test::e2e::run(
        reg, {.model = "39",
              .config = "AUTOIGNORE=1\n",
              .startup = {"BATCHSTART", "CLEAR", "BATCHEND", ""},
              .steps = {
                  {.name = "stampato",
                   .receipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n",
                   .sent = receipt("vend rep= 1, pre=2.50, des='ACQUA'", serialQuestion),
                   .lastSco = "00000000\n"},
                  // The register takes the sale and drops the connection without a reply: the
                  // lines after it, the close among them, never go out, and the batch that
                  // never reached it whole is never passed over.
                  {.name = "connessione chiusa dopo la vendita",
                   .receipt = "N\nR,1,3.50,LATTE,R1\nT,0,CONTANTE\n-\n",
                   .result = "VER=1.0\nRESULT= 1\nMSG=TIMEOUT: verificare connessione\n",
                   .sent = {"BATCHSTART", "CLEAR", "CHIAVE REG", "inp term = TSAPRITRA",
                            "vend rep= 1, pre=3.50, des='LATTE'"},
                   .boxes = {"ERRORE DI TIMEOUT!", "Si desidera annullare l'emissione dello scontrino?"},
                   .before = [&] { reg.sim().faults.arm(q2::test::Fault::Closed, "vend rep="); },
                   .keptAsErr = true},
                  {.name = "registratore spento",
                   .receipt = "N\nR,1,3.00,PANE,R1\nT,0,CONTANTE\n-\n",
                   .result = "VER=1.0\nRESULT= 1\nMSG=TIMEOUT: verificare connessione\n",
                   .boxes = {"ERRORE DI TIMEOUT!", "Si desidera annullare l'emissione dello scontrino?"},
                   .before = [&] { reg.sim().setReachable(false); },
                   .keptAsErr = true},
                  {.name = "di nuovo raggiungibile",
                   .receipt = "N\nR,1,4.00,VINO,R1\nT,0,CONTANTE\n-\n",
                   .sent = receipt("vend rep= 1, pre=4.00, des='VINO'", {}),
                   .before = [&] { reg.sim().setReachable(true); }},
              }});
}

// The register's web service of model 32 as a printer of the shared sequence: the batch of
// every exchange.
class WebRegister : public q2::test::e2e::Printer {
public:
    // `relayed`: the server reaches the web service through a relay that can lose an answer.
    explicit WebRegister(bool relayed = false) : relayed_(relayed) {}
    q2::test::e2e::Sent take() override {
        q2::test::e2e::Sent out;
        const auto requests = sim_.requests();
        for (; seen_ < requests.size(); ++seen_) {
            auto it = requests[seen_].fields.find("content");
            if (it != requests[seen_].fields.end()) out.push_back(withFileNames(it->second));
        }
        return out;
    }
    std::string iniLines() const override { return "[31]\nMATRICOLART=25IAT000009\n"; }
    std::string settingsLines() const override {
        return "COMPORT=0\nIP=" + (relayed_ ? relay_.address() : sim_.address()) + "\n";
    }
    q2::test::DitronRestSim& sim() { return sim_; }
    q2::test::LoopbackRelay& relay() { return relay_; }

private:
    q2::test::DitronRestSim sim_;
    q2::test::LoopbackRelay relay_{sim_.port()};
    bool relayed_;
    std::size_t seen_ = 0;
};

// A receipt for the web service, the batch it posts, and the step that shows the register
// confirms receipts again after a failed one.
const std::string kWebReceipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n";
const std::string kWebBatch = "CLEAR\r\nCHIAVE REG\r\ninp term = TSAPRITRA\r\nvend rep= 1, pre=2.50, des='ACQUA'\r\n"
                              "chius t= 1\r\ninp term = TSCHIUTRA\r\n";
q2::test::e2e::Step webConfirmedAgain() {
    return {.name = "di nuovo confermato",
            .receipt = kWebReceipt,
            .sent = {kWebBatch, "CLEAR\r\nINFO CODICE=10, FILE='LASTSCO1.TXT'\r\n"},
            .lastSco = "00000000\n"};
}

// The reply to a receipt's batch cut off by a closed connection, then one that answers another
// request: neither confirms the receipt, and the next receipt goes through.
TEST(DitronCommandEndToEnd, WebServiceAnswersOnlyWhatTheBatchReplyConfirmed) {
    WebRegister reg;
    const std::string& batch = kWebBatch;
    const std::string& receipt = kWebReceipt;
    q2::test::e2e::run(
        reg, {.model = "32",
              .steps = {
                  {.name = "connessione chiusa alla risposta",
                   .receipt = receipt,
                   .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
                   .sent = {batch},
                   // The serial number is asked at the first opening; this transport carries
                   // no question (its own box), and the stored number serves.
                   .boxes = {"Errore nell'invio del pacchetto HTTP", "ERRORE DI CONNESSIONE!",
                             "Si desidera annullare l'emissione dello scontrino?"},
                   .before = [&] { reg.sim().faults.arm(q2::test::Fault::Closed, "TSCHIUTRA"); },
                   .keptAsErr = true},
                  {.name = "risposta a un'altra richiesta",
                   .receipt = receipt,
                   .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI PROTOCOLLO!\n",
                   .sent = {batch},
                   .boxes = {"Stringa di risposta scorretta\n{\"result\":0}", "ERRORE DI PROTOCOLLO!",
                             "Si desidera annullare l'emissione dello scontrino?"},
                   .before = [&] { reg.sim().faults.arm(q2::test::Fault::Foreign, "TSCHIUTRA"); },
                   .keptAsErr = true},
                  webConfirmedAgain(),
              }});
}

// The register takes a receipt's batch and the connection closes before the answer gets back:
// the receipt fails as a lost connection with the batch booked once, never posted again.
TEST(DitronCommandEndToEnd, WebServiceBooksABatchWhoseAnswerWasLostOnlyOnce) {
    WebRegister reg(true);
    q2::test::e2e::run(
        reg, {.model = "32",
              .steps = {
                  {.name = "risposta persa dopo la prenotazione",
                   .receipt = kWebReceipt,
                   .result = "VER=1.0\nRESULT= 1\nMSG=ERRORE DI CONNESSIONE!\n",
                   .sent = {kWebBatch},
                   .boxes = {"Errore nell'invio del pacchetto HTTP", "ERRORE DI CONNESSIONE!",
                             "Si desidera annullare l'emissione dello scontrino?"},
                   .before =
                       [&] {
                           reg.relay().loseAnswerTo("POST /ecrwec/cmd/batch", [](const std::string& answer) {
                               return answer.starts_with("HTTP/1.1 401");
                           });
                       },
                   .keptAsErr = true},
                  webConfirmedAgain(),
              }});
    EXPECT_EQ(reg.relay().lost(), 1);
}

}  // namespace

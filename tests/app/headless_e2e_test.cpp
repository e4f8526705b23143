// The real binary on a temporary program folder, exchange folder and settings store.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "drivers/epson/epson_serial_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "support/file_opens.h"
#include "support/no_inotify_instance.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::TempDir;
using q2::test::waitPolling;

struct Server : q2::test::ServerProcess {
    explicit Server(const TempDir& dir) : ServerProcess(QUILMERA2_BINARY, dir) {}
};

void configure(const TempDir& dir, const std::string& model) {
    std::filesystem::create_directories(dir.file("prog"));
    std::filesystem::create_directories(dir.file("exchange"));
    std::filesystem::create_directories(dir.file("config/QUILMERA2"));
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=" + model + "\r\nCOMPORT=0\r\nID=1\r\nPATH=" +
                                                   dir.file("exchange") + "\r\nLOG=Y\r\n");
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\n");
}

bool waitFor(const TempDir& dir, const std::string& name, std::chrono::milliseconds limit) {
    return q2::test::waitUntil([&] { return dir.exists(name); }, limit);
}

// Brings a server started on a terminal to the question about `receipt`: the pending
// question when the receipt was there at start, else the cancel question after the check
// refused the receipt dropped once the server polls.
void bringToQuestion(const TempDir& dir, q2::test::ServerProcess& server, bool atStart, const std::string& receipt,
                     const std::string& question) {
    server.answer("o");  // the test register's RT-mode notice
    if (!atStart) {
        ASSERT_TRUE(waitPolling(dir, 20s));
        server.answer("o");  // the check's error box
        q2::test::drop(dir, receipt);
    }
    ASSERT_TRUE(
        q2::test::waitUntil([&] { return dir.read("stdout.txt").find(question) != std::string::npos; }, 20s))
        << dir.read("stdout.txt");
}

TEST(Headless, IncompleteConfigurationSaysWhatIsMissingAndExitsNonZero) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("prog"));
    Server server(dir);
    EXPECT_EQ(server.wait(20s), 2);
    std::string err = dir.read("stderr.txt");
    EXPECT_NE(err.find("Configurazione incompleta"), std::string::npos) << err;
    EXPECT_NE(err.find("MODEL -1"), std::string::npos) << err;
    EXPECT_NE(err.find("PATH"), std::string::npos) << err;
    EXPECT_NE(dir.read("prog/QUILMERA2.LOG").find("Necessaria configurazione"), std::string::npos);
}

// A serial register whose port is not there at start (a USB adapter plugged in after boot):
// without a dialog the stored model stays, the log and standard error name the port, and the
// status says "try again", so that a start once the adapter is there finds the register. A
// model without a driver still goes back to "not configured".
TEST(Headless, ARegisterNotReachableAtStartKeepsTheModelAndEndsWithItsOwnStatus) {
    TempDir dir;
    configure(dir, "46");
    const std::string port = dir.file("ttyUSB-assente");
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=46\r\nCOMPORT=3\r\nID=1\r\nPATH=" +
                                                   dir.file("exchange") + "\r\nLOG=Y\r\n");
    const std::string ini = "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\n[46]\r\nTIMOUT=30\r\nDISPLAYON=0\r\n";
    dir.write("prog/QUILMERA2.INI", ini + "[PORTS]\r\nCOM3=" + port + "\r\n");
    {
        Server server(dir);
        EXPECT_EQ(server.wait(20s), 69);
    }
    EXPECT_NE(dir.read("config/QUILMERA2/settings.ini").find("MODEL=46"), std::string::npos)
        << dir.read("config/QUILMERA2/settings.ini");
    const std::string told = "Registratore non raggiungibile (Invalid port number: " + port;
    const std::string log = dir.read("prog/QUILMERA2.LOG");
    EXPECT_NE(log.find(told), std::string::npos) << log;
    EXPECT_NE(log.find(q2::cp("il modello 46 resta configurato")), std::string::npos) << log;
    EXPECT_EQ(log.find("Necessaria configurazione"), std::string::npos) << log;
    EXPECT_NE(dir.read("stderr.txt").find(told), std::string::npos) << dir.read("stderr.txt");

    // The adapter is back: the same settings start the server.
    q2::CallbackPump pump;  // never run: the simulator polls on its own thread
    q2::test::EpsonSerialSim printer(pump, 10);
    printer.runOnThread();
    dir.write("prog/QUILMERA2.INI", ini + "[PORTS]\r\nCOM3=" + printer.slavePath() + "\r\n");
    {
        Server server(dir);
        EXPECT_TRUE(waitPolling(dir, 60s)) << dir.read("stdout.txt");
        server.stop();
        EXPECT_EQ(server.wait(20s), 0);
    }
    printer.stopThread();

    // No driver for the number: reset, and the start-up says the configuration is missing.
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=1234\r\nCOMPORT=3\r\nID=1\r\nPATH=" +
                                                   dir.file("exchange") + "\r\nLOG=Y\r\n");
    Server unsupported(dir);
    EXPECT_EQ(unsupported.wait(20s), 2);
    EXPECT_NE(dir.read("config/QUILMERA2/settings.ini").find("MODEL=-1"), std::string::npos)
        << dir.read("config/QUILMERA2/settings.ini");
    EXPECT_NE(dir.read("prog/QUILMERA2.LOG").find("Errore Registratore non supportato - 1234"), std::string::npos);
}

TEST(Headless, ASecondServerOnTheSameFolderIsRefused) {
    TempDir dir;
    configure(dir, "0");
    Server first(dir);
    ASSERT_TRUE(waitFor(dir, "prog/QUILMERA2.LOG", 10s));
    Server second(dir);
    EXPECT_EQ(second.wait(20s), 3);
    first.stop();
    EXPECT_EQ(first.wait(20s), 0);
}

TEST(Headless, ReceiptOnTheTestRegisterIsAnsweredWithAResultFile) {
    TempDir dir;
    configure(dir, "0");
    Server server(dir);
    ASSERT_TRUE(waitPolling(dir, 20s));
    q2::test::drop(dir, "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n");
    ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 20s)) << dir.read("stdout.txt") << dir.read("prog/QUILMERA2.LOG");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dir.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 0\r\n");
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));  // the client takes the result
    auto end = std::chrono::steady_clock::now() + 10s;
    while (dir.exists("exchange/SCONTR1.TXT") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

// SIGHUP (its terminal closed) and SIGINT (Ctrl+C) stop the server as SIGTERM does: the
// receipt under way ends first, and while the server waits for the client it says so.
TEST(Headless, AStopSignalDuringTheResultWaitEndsTheServerAfterTheCycle) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        configure(dir, "0");
        Server server(dir);
        ASSERT_TRUE(waitPolling(dir, 20s));
        q2::test::drop(dir, "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n");
        ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 20s)) << dir.read("stdout.txt");
        server.signal(sig);
        const std::string closing = "chiusura richiesta: il programma termina dopo l'attesa del prelievo del file "
                                    "RESULT1.RES da parte del client (al massimo 20 secondi)";
        ASSERT_TRUE(q2::test::waitUntil(
            [&] { return dir.read("stdout.txt").find(closing) != std::string::npos; }, 20s))
            << dir.read("stdout.txt");
        EXPECT_EQ(dir.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 0\r\n");
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));  // the client takes the result
        EXPECT_EQ(server.wait(20s), 0);
        EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT"));
    }
}

TEST(Headless, RefusedReceiptGetsResultOneAndIsKeptAsErrCopy) {
    TempDir dir;
    configure(dir, "0");
    Server server(dir);
    ASSERT_TRUE(waitPolling(dir, 20s));
    dir.write("exchange/SCONTR1.TXT", "N\r\nR,1,2.50,ACQUA,R1\r\n-\r\n");
    ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 20s)) << dir.read("stdout.txt");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dir.read("exchange/RESULT1.RES"),
              "VER=1.0\r\nRESULT= 1\r\nMSG=Comando di chiusura scontrino in sequenza errata\r\n");
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    ASSERT_TRUE(waitFor(dir, "exchange/SCONTR1.TXT.err", 20s)) << dir.read("stdout.txt");
    EXPECT_EQ(dir.read("exchange/SCONTR1.TXT.err"), "N\r\nR,1,2.50,ACQUA,R1\r\n-\r\n");
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

// A till that drops its next receipt the moment it has taken the answer, refused and good
// receipts in turn, in silent mode: every receipt is answered, each good one printed once, and
// only refused receipts are ever kept as ".err" copies.
TEST(Headless, TheNextReceiptDroppedTheMomentTheAnswerIsTakenIsAnswered) {
    TempDir dir;
    configure(dir, "0");
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\nSILENT=1\r\n");
    Server server(dir);
    ASSERT_TRUE(waitPolling(dir, 20s));
    const std::string refused = "N\r\nR,1,2.50,ACQUA,R1\r\n-\r\n";
    const std::string refusedAnswer =
        "VER=1.0\r\nRESULT= 1\r\nMSG=Comando di chiusura scontrino in sequenza errata\r\n";
    constexpr int kRounds = 30;
    const auto article = [](int round) { return "ARTICOLO" + std::to_string(100 + round) + "X"; };
    q2::test::drop(dir, refused);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool good = round % 2 == 1;
        ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 20s)) << dir.read("stdout.txt") << dir.read("prog/QUILMERA2.LOG");
        std::string answer;
        ASSERT_TRUE(q2::test::waitUntil(
            [&] {
                answer = q2::test::readOr(dir, "exchange/RESULT1.RES");
                return answer.size() > 2 && answer.ends_with("\r\n");
            },
            5s));
        EXPECT_EQ(answer, good ? "VER=1.0\r\nRESULT= 0\r\n" : refusedAnswer);
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        // The next one at once: a good receipt after a refused one and the other way round.
        if (round + 1 < kRounds)
            q2::test::drop(dir, good ? refused
                                     : "N\r\nR,1,1.00," + article(round + 1) + ",R1\r\nT,0,CONTANTE\r\n-\r\n");
    }
    ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, 20s));
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);

    const std::string roll = dir.read("prog/ANTEPRIMA.TXT");
    for (int round = 1; round < kRounds; round += 2) {
        const std::string name = article(round);
        const auto first = roll.find(name);
        EXPECT_NE(first, std::string::npos) << name;
        EXPECT_EQ(roll.find(name, first + 1), std::string::npos) << name << " printed twice";
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.file("exchange"))) {
        if (e.path().extension() == ".err") {
            EXPECT_EQ(dir.read("exchange/" + e.path().filename().string()), refused) << e.path();
        }
    }
    // Each refused receipt is copied into the log once as failed, and no good one ever is.
    const std::string log = dir.read("prog/QUILMERA2.LOG");
    std::size_t copies = 0;
    for (auto at = log.find("<-- copia dello scontrino errato"); at != std::string::npos;
         at = log.find("<-- copia dello scontrino errato", at + 1))
        ++copies;
    EXPECT_EQ(copies, static_cast<std::size_t>(kRounds / 2));
    EXPECT_EQ(log.find("ARTICOLO"), std::string::npos);
}

// A line the register lacks that changes nothing the customer pays (the test register has
// no barcode and no journal print): at a terminal the operator's OK lets the receipt go on;
// without one nobody saw the box, and the receipt fails as in silent mode, kept as its copy.
TEST(Headless, ALineTheRegisterLacksGoesOnOnlyAfterAnOperatorsOk) {
    const std::string barcode = "N\r\nR,1,15.00,LIBRO,R7\r\nB,EAN13,80,1,8001234567890\r\nT,0,BANCOMAT\r\n-\r\n";
    const std::string giornale = "@,1\r\n";
    const std::string fallito = "VER=1.0\r\nRESULT= 1\r\nMSG=Funzione non supportata\r\n";
    struct Case {
        const char* name;
        bool terminal;
        std::string receipt;
        std::string result;
    } cases[] = {
        {"sale with a barcode, at a terminal", true, barcode, "VER=1.0\r\nRESULT= 0\r\n"},
        {"journal print, at a terminal", true, giornale, "VER=1.0\r\nRESULT= 0\r\nMSG=Funzione non supportata\r\n"},
        {"sale with a barcode, without a terminal", false, barcode, fallito},
        {"journal print, without a terminal", false, giornale, fallito},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        configure(dir, "0");
        q2::test::ServerProcess server(QUILMERA2_BINARY, dir, {}, {.terminal = c.terminal});
        if (c.terminal) server.answer("o");  // the test register's RT-mode notice
        ASSERT_TRUE(waitPolling(dir, 20s)) << dir.read("stdout.txt");
        if (c.terminal) server.answer("o");  // "Funzione non supportata", once it is shown
        EXPECT_EQ(q2::test::deliver(dir, c.receipt, 25s), c.result) << dir.read("stdout.txt");
        EXPECT_EQ(q2::test::readOr(dir, "exchange/SCONTR1.TXT.err"), c.terminal ? q2::test::kAbsent : c.receipt);
        const std::string out = dir.read("stdout.txt");
        EXPECT_NE(out.find("Funzione non supportata"), std::string::npos) << out;
        server.stop();
        EXPECT_EQ(server.wait(20s), 0) << out;
    }
}

// Ctrl+C while a question about a receipt waits on the terminal: the stop answers nothing.
// The receipt stays in the exchange folder as it was (no ".err" copy, no other result), no
// further question is asked, and the server ends as after SIGTERM.
TEST(Headless, CtrlCAtAQuestionLeavesTheReceiptAndEndsTheServer) {
    const std::string refused = "N\r\nR,1,2.50,ACQUA,R1\r\n-\r\n";
    const std::string good = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    struct Case {
        const char* name;
        bool atStart;         // the receipt is there before the server starts
        std::string receipt;
        std::string question;
        std::string result;   // what the client finds
    } cases[] = {
        {"pending at start-up", true, good, "Risulta uno scontrino pendente.", q2::test::kAbsent},
        {"refused, asked whether to cancel it", false, refused, "Si desidera annullare l'emissione dello scontrino?",
         "VER=1.0\r\nRESULT= 1\r\nMSG=Comando di chiusura scontrino in sequenza errata\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        configure(dir, "0");
        if (c.atStart) dir.write("exchange/SCONTR1.TXT", c.receipt);
        q2::test::ServerProcess server(QUILMERA2_BINARY, dir, {}, {.terminal = true});
        bringToQuestion(dir, server, c.atStart, c.receipt, c.question);
        if (HasFatalFailure()) return;
        server.signal(SIGINT);
        EXPECT_EQ(server.wait(20s), 0) << dir.read("stdout.txt");
        EXPECT_EQ(q2::test::readOr(dir, "exchange/SCONTR1.TXT"), c.receipt);
        EXPECT_FALSE(dir.exists("exchange/SCONTR1.TXT.err"));
        EXPECT_EQ(q2::test::readOr(dir, "exchange/RESULT1.RES"), c.result);
        const std::string out = dir.read("stdout.txt");
        EXPECT_NE(out.find("-> No (arresto richiesto)"), std::string::npos) << out;
        EXPECT_EQ(out.find("Proseguo il lavoro"), std::string::npos) << out;
    }
}

// Ctrl+D while a question about a receipt waits on the terminal: nobody answered, so the
// receipt is kept as its ".err" copy (as without a terminal), the terminal and the log say
// once that the questions are answered automatically from then on, and the next failed
// receipt is answered the same way without a question on the terminal.
TEST(Headless, EndOfInputAtAQuestionKeepsTheReceiptAsItsCopy) {
    const std::string refused = "N\r\nR,1,2.50,ACQUA,R1\r\n-\r\n";
    const std::string good = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
    const std::string notice = "Fine dell'input dal terminale";
    struct Case {
        const char* name;
        bool atStart;  // the receipt is there before the server starts
        std::string receipt;
        std::string question;
    } cases[] = {
        {"pending at start-up", true, good, "Risulta uno scontrino pendente."},
        {"refused, asked whether to cancel it", false, refused, "Si desidera annullare l'emissione dello scontrino?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        configure(dir, "0");
        if (c.atStart) dir.write("exchange/SCONTR1.TXT", c.receipt);
        q2::test::ServerProcess server(QUILMERA2_BINARY, dir, {}, {.terminal = true});
        bringToQuestion(dir, server, c.atStart, c.receipt, c.question);
        if (HasFatalFailure()) return;
        server.endInput();
        ASSERT_TRUE(waitFor(dir, "exchange/SCONTR1.TXT.err", 20s)) << dir.read("stdout.txt");
        EXPECT_EQ(dir.read("exchange/SCONTR1.TXT.err"), c.receipt);
        // Its answer, the check's or (pending at start-up) the question.
        ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 20s)) << dir.read("stdout.txt");
        if (c.atStart) {
            EXPECT_TRUE(q2::test::readOr(dir, "exchange/RESULT1.RES").starts_with("VER=1.0\r\nRESULT= 1\r\nMSG=Risulta uno scontrino pendente. "));
        }
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, 20s))
            << dir.read("stdout.txt");

        // The next refused receipt: answered without a question on the terminal.
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
        const std::string other = "N\r\nR,1,1.00,PANE,R2\r\n-\r\n";
        q2::test::drop(dir, other);
        ASSERT_TRUE(waitFor(dir, "exchange/SCONTR1.TXT.err", 20s)) << dir.read("stdout.txt");
        EXPECT_EQ(dir.read("exchange/SCONTR1.TXT.err"), other);
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, 20s));
        server.stop();
        EXPECT_EQ(server.wait(20s), 0) << dir.read("stdout.txt");

        const std::string out = dir.read("stdout.txt");
        EXPECT_NE(out.find(notice), std::string::npos) << out;
        EXPECT_EQ(out.find(notice), out.rfind(notice)) << "said once: " << out;
        const auto after = out.find(notice);
        EXPECT_EQ(out.find("(s)i / (n)o?", after), std::string::npos) << "no question asked afterwards: " << out;
        EXPECT_NE(out.find("-> Si (risposta automatica)", after), std::string::npos) << out;
        const std::string log = dir.read("prog/QUILMERA2.LOG");
        EXPECT_NE(log.find(notice), std::string::npos) << log;
        EXPECT_NE(log.find("Si desidera annullare l'emissione dello scontrino? -> Si (risposta automatica)"),
                  std::string::npos)
            << log;
    }
}

// A named pipe under the receipt's name is answered once, without waiting for a writer, and
// the server goes on with the next receipt.
TEST(Headless, ANamedPipeInPlaceOfTheReceiptIsAnsweredOnce) {
    TempDir dir;
    configure(dir, "0");
    Server server(dir);
    ASSERT_TRUE(waitPolling(dir, 20s));
    ASSERT_EQ(::mkfifo(dir.file("exchange/SCONTR1.TXT").c_str(), 0644), 0);
    ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 20s)) << dir.read("stdout.txt");
    std::this_thread::sleep_for(50ms);
    const std::string message =
        q2::cp("Impossibile aprire il file dello scontrino: SCONTR1.TXT è una pipe con nome (FIFO), non un file");
    EXPECT_EQ(dir.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 1\r\nMSG=" + message + "\r\n");
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    std::this_thread::sleep_for(500ms);  // ten polls
    EXPECT_FALSE(dir.exists("exchange/RESULT1.RES"));

    std::filesystem::remove(dir.file("exchange/SCONTR1.TXT"));
    EXPECT_EQ(q2::test::deliver(dir, "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n", 20s),
              "VER=1.0\r\nRESULT= 0\r\n");
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
    const auto boxes = q2::test::boxesIn(dir.read("stdout.txt"));
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), q2::toUtf8(message)), 1) << "told once";
}

// A refused receipt is copied into the log (LOG=Y), its first lines and its size. A receipt
// of 10 MB costs the log no more than that: the log is opened a few times for the whole copy,
// not twice for each of its 280,000 lines, each time reading and writing back a full log.
TEST(Headless, ATenMegabyteRefusedReceiptIsCopiedIntoTheLogInOneGo) {
    for (const bool instanceLeft : {true, false}) {
        SCOPED_TRACE(instanceLeft ? "inotify instance left" : "no inotify instance left");
        std::optional<q2::test::NoInotifyInstance> none;
        if (!instanceLeft) none.emplace();
        TempDir dir;
        configure(dir, "0");
        // Counted from before the start (without an inotify instance only a program started so
        // can be followed), the opens at start left out: through inotify, or as the server makes
        // them where no instance is left.
        dir.write("prog/QUILMERA2.LOG", "");
        q2::test::FileOpens logOpens(dir.file("prog/QUILMERA2.LOG"));
        q2::test::ServerProcess server(QUILMERA2_BINARY, dir, {}, {.environment = logOpens.environment()});
        ASSERT_TRUE(waitPolling(dir, 20s));
        const std::string line = "R,1,2.50,ACQUA MINERALE NATURALE,R1\r\n";
        std::string receipt = "N\r\n";
        while (receipt.size() < 10 * 1024 * 1024) receipt += line;  // no close line: refused
        const int atStart = logOpens.count();
        EXPECT_GT(atStart, 0) << "the count sees the opens";

        q2::test::drop(dir, receipt);
        ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 120s));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(dir.read("exchange/RESULT1.RES"),
                  "VER=1.0\r\nRESULT= 1\r\nMSG=Struttura file scontrino non corretta: mancano righe\r\n");
        EXPECT_LE(logOpens.count() - atStart, 20);
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
        ASSERT_TRUE(waitFor(dir, "exchange/SCONTR1.TXT.err", 20s));
        server.stop();
        EXPECT_EQ(server.wait(20s), 0);

        // The log keeps its limit (100,000 bytes, over by one line at most) and gets the
        // receipt's first lines and its size, not the whole of it: the start-up lines and the
        // refusal itself stay.
        const std::string log = dir.read("prog/QUILMERA2.LOG");
        EXPECT_LE(log.size(), 100000u + 200);
        EXPECT_LT(log.size(), 20000u);
        EXPECT_NE(log.find("Apertura programma"), std::string::npos) << log.substr(0, 2000);
        EXPECT_NE(log.find("Struttura file scontrino non corretta: mancano righe"), std::string::npos);
        EXPECT_NE(log.find("R,1,2.50,ACQUA MINERALE NATURALE,R1\r\n"), std::string::npos);
        EXPECT_NE(log.find("(lo scontrino misura " + std::to_string(receipt.size()) + " byte) fine scontrino errato --> \r\n"),
                  std::string::npos);
        EXPECT_EQ(dir.read("exchange/SCONTR1.TXT.err"), receipt);
    }
}

}  // namespace

// The real binary on a temporary program folder, exchange folder and settings store.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/cp1252.h"
#include "support/file_opens.h"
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

// A refused receipt is copied into the log (LOG=Y). A receipt of 10 MB costs the log its
// own length: the log is opened a few times for the whole copy, not twice for each of its
// 280,000 lines, each time reading and writing back a full log.
TEST(Headless, ATenMegabyteRefusedReceiptIsCopiedIntoTheLogInOneGo) {
    TempDir dir;
    configure(dir, "0");
    Server server(dir);
    ASSERT_TRUE(waitPolling(dir, 20s));
    const std::string line = "R,1,2.50,ACQUA MINERALE NATURALE,R1\r\n";
    std::string receipt = "N\r\n";
    while (receipt.size() < 10 * 1024 * 1024) receipt += line;  // no close line: refused
    q2::test::FileOpens logOpens(dir.file("prog/QUILMERA2.LOG"));

    q2::test::drop(dir, receipt);
    ASSERT_TRUE(waitFor(dir, "exchange/RESULT1.RES", 120s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dir.read("exchange/RESULT1.RES"),
              "VER=1.0\r\nRESULT= 1\r\nMSG=Struttura file scontrino non corretta: mancano righe\r\n");
    EXPECT_LE(logOpens.count(), 20);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    ASSERT_TRUE(waitFor(dir, "exchange/SCONTR1.TXT.err", 20s));
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);

    // The log keeps its limit (100,000 bytes, over by one line at most) and ends with the copy.
    const std::string log = dir.read("prog/QUILMERA2.LOG");
    EXPECT_LE(log.size(), 100000u + 200);
    EXPECT_NE(log.find("R,1,2.50,ACQUA MINERALE NATURALE,R1\r\n"), std::string::npos);
    EXPECT_NE(log.find("fine scontrino errato --> \r\n"), std::string::npos);
    EXPECT_EQ(dir.read("exchange/SCONTR1.TXT.err"), receipt);
}

}  // namespace

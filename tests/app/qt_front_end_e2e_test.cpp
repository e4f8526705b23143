// The real binary with its desktop front end, on Qt's offscreen platform: a display is
// named, so the program chooses its windows, which nobody sees or answers.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::TempDir;
using q2::test::waitUntil;

// The desktop front end; `environment`: extra NAME=value settings of the program.
struct DesktopServer : q2::test::ServerProcess {
    explicit DesktopServer(const TempDir& dir, std::vector<std::string> environment = {})
        : ServerProcess(QUILMERA2_BINARY, dir, {}, {.headless = false, .environment = std::move(environment)}) {}
};

void configure(const TempDir& dir, const std::string& model, const std::string& ini) {
    std::filesystem::create_directories(dir.file("prog"));
    std::filesystem::create_directories(dir.file("exchange"));
    std::filesystem::create_directories(dir.file("config/QUILMERA2"));
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=" + model + "\r\nCOMPORT=0\r\nID=1\r\nPATH=" +
                                                   dir.file("exchange") + "\r\nLOG=Y\r\n");
    dir.write("prog/QUILMERA2.INI", ini);
}

bool logHas(const TempDir& dir, const std::string& text) {
    return dir.exists("prog/QUILMERA2.LOG") && dir.read("prog/QUILMERA2.LOG").find(text) != std::string::npos;
}

TEST(DesktopFrontEnd, ServesAReceiptOnThePrinterRegisterAndEndsOnAStopSignal) {
    TempDir dir;
    configure(dir, "999", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=50\r\n");
    const std::string pictures = dir.file("pictures");
    DesktopServer server(dir, {"QUILMERA2_PRINT_TO_PDF=" + dir.file("stampa.pdf"),
                               "QUILMERA2_SCREENSHOT_DIR=" + pictures});
    // The pictures' marker: start-up is over and the main window (and dialog) were saved.
    ASSERT_TRUE(waitUntil([&] { return dir.exists("pictures/pronto"); }, 40s)) << dir.read("stdout.txt");
    EXPECT_TRUE(dir.exists("pictures/splash.png"));
    EXPECT_TRUE(dir.exists("pictures/finestra_principale.png"));

    dir.write("exchange/SCONTR1.TXT", "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n");
    ASSERT_TRUE(waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, 20s));
    EXPECT_EQ(dir.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 0\r\n");
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    ASSERT_TRUE(waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, 10s));
    ASSERT_TRUE(dir.exists("stampa.pdf"));
    EXPECT_EQ(dir.read("stampa.pdf").substr(0, 5), "%PDF-");

    server.stop();
    EXPECT_EQ(server.wait(10s), 0);
    EXPECT_TRUE(logHas(dir, "Apertura programma"));
}

TEST(DesktopFrontEnd, AStopSignalEndsTheBoxThatWaitsForTheOperator) {
    TempDir dir;
    // The test register says which mode it works in as soon as it is created.
    configure(dir, "0", "[CONFIG]\r\nINTERVAL=50\r\n");
    DesktopServer server(dir);
    ASSERT_TRUE(waitUntil([&] { return logHas(dir, "mod. registratore:"); }, 20s));
    std::this_thread::sleep_for(300ms);
    server.stop();
    EXPECT_EQ(server.wait(15s), 0);
}

TEST(DesktopFrontEnd, AStopSignalDuringTheStartUpConfigurationEndsItAsCancelled) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("prog"));
    DesktopServer server(dir);
    ASSERT_TRUE(waitUntil([&] { return logHas(dir, "Necessaria configurazione"); }, 20s));
    std::this_thread::sleep_for(300ms);
    server.stop();
    EXPECT_EQ(server.wait(15s), 2);
}

}  // namespace

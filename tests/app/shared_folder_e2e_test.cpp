// The server and the till as two users on one group-writable exchange folder: the usual
// set-up where the till and the service run under accounts of their own. The server may not
// take a lease on a file it does not own, so only the folder watch tells it that the till is
// done with a receipt.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/accounts.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::readOr;
using q2::test::TempDir;

// A receipt that nothing could vouch for would wait until it had stayed unchanged this long.
constexpr auto kQuiete = 5s;

const std::string kScontrino = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";

TEST(SharedFolder, AnotherUsersReceiptIsAnsweredAsSoonAsTheTillIsDone) {
    std::string why;
    const auto accounts = q2::test::twoAccounts(&why);
    if (!accounts) GTEST_SKIP() << why;
    const q2::test::Account server = accounts->server;
    const q2::test::Account till = accounts->till;

    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=0\r\nCOMPORT=0\r\nID=1\r\nPATH=" +
                                                   dir.file("exchange") + "\r\nLOG=Y\r\n");
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=200\r\n");
    q2::test::giveTo(dir.file("prog"), server, 0755);
    q2::test::giveTo(dir.file("config"), server, 0755);
    // The folder the two share: the group may write, nobody else may look.
    q2::test::giveTo(dir.file("exchange"), server, 02770);
    // The till's own folder, on the same file system.
    std::filesystem::create_directories(dir.file("till"));
    q2::test::giveTo(dir.file("till"), till, 0700);

    q2::test::ServerProcess process(QUILMERA2_BINARY, dir, {}, {.account = server});
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt");

    const std::string receipt = dir.file("exchange/SCONTR1.TXT");
    // Renamed in from the till's own folder, the watch vouches for the receipt at once. One the
    // watch saw opened in the folder it cannot vouch for (an open it saw may stand for two
    // merged ones): it is answered once quiet.
    const struct {
        const char* name;
        std::function<void()> write;  // run as the till
        bool atOnce;
    } cases[] = {
        {"renamed in from the till's folder",
         [&] {
             dir.write("till/SCONTR1.TXT.tmp", kScontrino);
             std::filesystem::rename(dir.file("till/SCONTR1.TXT.tmp"), receipt);
         },
         true},
        {"written under another name of the folder and renamed in",
         [&] {
             dir.write("exchange/SCONTR1.TXT.tmp", kScontrino);
             std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), receipt);
         },
         false},
        {"written in place and closed", [&] { dir.write("exchange/SCONTR1.TXT", kScontrino); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(q2::test::runAs(till, [&] {
            c.write();
            struct stat st {};
            // The receipt is the till's own: the server gets no lease on it.
            if (::stat(receipt.c_str(), &st) != 0 || st.st_uid != till.uid) throw std::runtime_error("not the till's");
        }));
        const auto written = std::chrono::steady_clock::now();
        ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, 20s))
            << readOr(dir, "prog/QUILMERA2.LOG");
        const auto answered = std::chrono::steady_clock::now() - written;
        EXPECT_EQ(dir.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 0\r\n");
        // The quiet rule could not have answered before the receipt had stayed unchanged this long.
        if (c.atOnce) {
            EXPECT_LT(answered, kQuiete)
                << "answered after " << std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()
                << " ms";
        }
        ASSERT_TRUE(q2::test::runAs(till, [&] { std::filesystem::remove(dir.file("exchange/RESULT1.RES")); }));
        ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, 20s));
    }
    process.stop();
    EXPECT_EQ(process.wait(20s), 0);
}

}  // namespace

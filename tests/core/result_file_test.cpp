#include "core/result_file.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/folder_watch.h"
#include "support/no_inotify_instance.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::TestContext;

class ResultFileTest : public ::testing::Test {
protected:
    ResultFileTest() { t.ctx.cfg.CfgSyncMode = true; }
    TestContext t;
};

TEST_F(ResultFileTest, ContentLineByLine) {
    struct Case {
        std::int32_t risultato;
        std::string messaggio;
        bool chiuso;
        std::string atteso;
    };
    const Case cases[] = {
        {0, "", false, "VER=1.0\r\nRESULT= 0\r\n"},
        {1, "", false, "VER=1.0\r\nRESULT= 1\r\n"},
        {1, "Funzione non ammessa", false, "VER=1.0\r\nRESULT= 1\r\nMSG=Funzione non ammessa\r\n"},
        {1, "L'utente richiede di chiudere il programma", true,
         "VER=1.0\r\nRESULT= 1\r\nMSG=L'utente richiede di chiudere il programma\r\nCLOSED\r\n"},
        {1, "", true, "VER=1.0\r\nRESULT= 1\r\nCLOSED\r\n"},
        {-1, "riga uno\r\nriga due", false, "VER=1.0\r\nRESULT=-1\r\nMSG=riga uno\r\nriga due\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atteso);
        EXPECT_TRUE(ScriviResFile(t.ctx, c.risultato, c.messaggio, c.chiuso, t.ctx.log()));
        EXPECT_EQ(t.tmp.read("exchange/RESULT1.RES"), c.atteso);
    }
}

TEST_F(ResultFileTest, ExistingFileIsReplacedWhole) {
    t.tmp.write("exchange/RESULT1.RES", std::string(500, 'x') + "\r\nCLOSED\r\n");
    ASSERT_TRUE(ScriviResFile(t.ctx, 0, "", false, nullptr));
    EXPECT_EQ(t.tmp.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 0\r\n");
}

TEST_F(ResultFileTest, SyncModeOffWritesAndWaitsForNothing) {
    t.ctx.cfg.CfgSyncMode = false;
    t.tmp.write("exchange/RESULT1.RES", "old");
    EXPECT_TRUE(ScriviResFile(t.ctx, 1, "x", true, t.ctx.log()));
    EXPECT_EQ(t.tmp.read("exchange/RESULT1.RES"), "old");
    EXPECT_TRUE(AttendiRilascioResFile(t.ctx, 20, t.ctx.log()));
    EXPECT_TRUE(t.tmp.exists("exchange/RESULT1.RES"));
    EXPECT_EQ(t.clock.sleptMs, 0);
}

TEST_F(ResultFileTest, WriteFailureIsLoggedOnlyWithALog) {
    // A folder where the result file should be: the rename over it fails.
    std::filesystem::create_directories(t.tmp.file("exchange/RESULT1.RES/x"));
    EXPECT_FALSE(ScriviResFile(t.ctx, 0, "", false, nullptr));
    EXPECT_EQ(t.logText(), "");
    EXPECT_FALSE(ScriviResFile(t.ctx, 0, "", false, t.ctx.log()));
    EXPECT_NE(t.logText().find(" scrivendo il file di RES"), std::string::npos);
    EXPECT_NE(t.logText().find("Errore "), std::string::npos);
}

TEST_F(ResultFileTest, NoResultFileReturnsAtOnce) {
    EXPECT_TRUE(AttendiRilascioResFile(t.ctx, 20, t.ctx.log()));
    EXPECT_EQ(t.clock.sleptMs, 0);
}

// The watch of the folder ends the wait as the client takes the file; without a watch (no
// inotify instance left to the user) the next look does, a quarter of a second later at most.
TEST_F(ResultFileTest, ClientTakingTheFileEndsTheWait) {
    for (const bool instanceLeft : {true, false}) {
        SCOPED_TRACE(instanceLeft ? "watched" : "no inotify instance");
        std::optional<test::NoInotifyInstance> none;
        if (!instanceLeft) none.emplace();
        t.tmp.write("exchange/RESULT1.RES", "VER=1.0\r\nRESULT= 0\r\n");
        // The machine may have no instance to give either (other processes hold them all).
        const bool watched = FolderWatch(t.tmp.file("exchange")).watching();
        const std::int64_t start = t.clock.monotonicMs();
        t.clock.sleptMs = 0;
        const int client = t.pump.add([&] {
            // The client needs three seconds to read the answer.
            if (t.clock.monotonicMs() - start >= 3000) std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
        });
        EXPECT_TRUE(AttendiRilascioResFile(t.ctx, 20, t.ctx.log()));
        t.pump.remove(client);
        EXPECT_FALSE(t.tmp.exists("exchange/RESULT1.RES"));
        EXPECT_GE(t.clock.sleptMs, 2900);
        EXPECT_LE(t.clock.sleptMs, watched ? 3100 : 3250);
    }
}

TEST_F(ResultFileTest, TimeOutDeletesTheFileAfterTheGivenSeconds) {
    t.tmp.write("exchange/RESULT1.RES", "VER=1.0\r\nRESULT= 0\r\n");
    int turns = 0;
    t.pump.add([&] { ++turns; });
    // Midnight falls inside the wait: the wait is still ten seconds.
    t.clock.setSecondsSinceMidnight(86395.0);
    EXPECT_TRUE(AttendiRilascioResFile(t.ctx, 10, t.ctx.log()));
    EXPECT_FALSE(t.tmp.exists("exchange/RESULT1.RES"));
    EXPECT_GE(t.clock.sleptMs, 10000);
    EXPECT_LE(t.clock.sleptMs, 10050);
    // It yields while it waits and looks at the folder a few times a second, never spinning.
    EXPECT_GE(turns, 10);
    EXPECT_LE(turns, 42);
}

TEST_F(ResultFileTest, UndeletableFileIsReportedAsFailure) {
    std::filesystem::create_directories(t.tmp.file("exchange/RESULT1.RES/x"));
    EXPECT_FALSE(AttendiRilascioResFile(t.ctx, 1, t.ctx.log()));
    EXPECT_NE(t.logText().find(" eliminando il file RESULT"), std::string::npos);
    EXPECT_GE(t.clock.sleptMs, 1000);
}

}  // namespace
}  // namespace q2

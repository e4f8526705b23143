// Every example receipt the documentation shows, run through the real binary on the
// on-screen test register (model 0). The examples are read from the documents themselves:
// a fenced block "```receipt" (or "```receipt mf" for a register in MF mode) is a receipt
// file; a "```result" block after it, before the next receipt, is the result file it must
// give (without one: "RESULT= 0" and no message), and a "```qryres" block the query answers.
// So what a reader copies from the documents is what this test has run.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::deliver;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;

struct Example {
    std::string where;  // document and line, for the failure message
    bool mf = false;
    std::string receipt;  // UTF-8, lines ended by "\n"
    std::string result = "VER=1.0\nRESULT= 0\n";
    std::string query = kAbsent;
};

std::filesystem::path sourceRoot() {
    return std::filesystem::path(QUILMERA2_TEST_DATA).parent_path().parent_path().parent_path();
}

std::vector<Example> examplesIn(const std::string& document) {
    std::ifstream in(sourceRoot() / document);
    if (!in) ADD_FAILURE() << "document missing: " << document;
    std::vector<Example> out;
    std::string line, fence, block;
    int number = 0, blockStart = 0;
    while (std::getline(in, line)) {
        ++number;
        if (fence.empty()) {
            if (line.rfind("```", 0) == 0 && line.size() > 3) {
                fence = line.substr(3);
                block.clear();
                blockStart = number;
            }
            continue;
        }
        if (line != "```") {
            block += line + "\n";
            continue;
        }
        if (fence == "receipt" || fence == "receipt mf") {
            out.push_back({.where = document + ":" + std::to_string(blockStart), .mf = fence == "receipt mf",
                           .receipt = block});
        } else if (fence == "result" && !out.empty()) {
            out.back().result = block;
        } else if (fence == "qryres" && !out.empty()) {
            out.back().query = block;
        }
        fence.clear();
    }
    return out;
}

void runAll(const std::vector<Example>& examples, bool mf) {
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini",
              exchanged("[CONFIG]\nMODEL=0\nCOMPORT=0\nID=1\nPATH=" + dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI",
              exchanged(std::string("[CONFIG]\nSYNCMODE=1\nINTERVAL=50\n") + (mf ? "IN_RT_MODE=0\n" : "")));
    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt");

    int run = 0;
    for (const Example& e : examples) {
        if (e.mf != mf) continue;
        ++run;
        SCOPED_TRACE(e.where);
        const std::string result = deliver(dir, exchanged(e.receipt), 25s);
        EXPECT_EQ(result, exchanged(e.result)) << e.receipt << readOr(dir, "stdout.txt");
        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), e.query == kAbsent ? kAbsent : exchanged(e.query));
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    }
    EXPECT_GT(run, 0);
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

std::vector<Example> allExamples() {
    std::vector<Example> all;
    for (const char* document : {"README.md", "docs/receipt-file.md"}) {
        std::vector<Example> some = examplesIn(document);
        EXPECT_FALSE(some.empty()) << document;
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

TEST(DocExamplesEndToEnd, EveryExampleOnTheTestRegisterInRtMode) { runAll(allExamples(), false); }

TEST(DocExamplesEndToEnd, EveryExampleOnTheTestRegisterInMfMode) { runAll(allExamples(), true); }

}  // namespace

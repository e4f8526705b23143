// A register family's sequence of receipts through the real binary: one headless server on a
// temporary folder, talking to a printer simulator; each step drops one receipt as a till does
// and checks the result file, what the printer received, the query answers, the state files and
// the boxes. Shared by the end-to-end tests of the driver families.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp1252.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace q2::test::e2e {

using Sent = std::vector<std::string>;

inline const std::string kDone = "VER=1.0\nRESULT= 0\n";

// The non-fiscal document every family prints: free text, a sale line with its discount, the
// subtotal and a payment that leaves change.
inline const std::string kNonFiscale =
    "N,-\n"
    "D,Testo libero\n"
    "R,2,5.00,VINO,R1,-10%\n"
    "S\n"
    "T,20.00,CONTANTE\n"
    "-\n";

// What a printer simulator received since the last look, and its settings for the server.
class Printer {
public:
    virtual ~Printer() = default;
    // The commands received since the last call, in order; forgets them.
    virtual Sent take() = 0;
    // Lines of QUILMERA2.INI that point the server at the printer.
    virtual std::string iniLines() const = 0;
    // Keys of [CONFIG] in the settings store besides MODEL, ID, PATH and LOG.
    virtual std::string settingsLines() const = 0;
};

struct Step {
    std::string name{};
    std::string receipt{};  // UTF-8, lines ended by "\n"
    std::string result = kDone;
    Sent sent{};                       // what the printer received, in order
    std::string query = kAbsent;       // QRYRES1.txt
    std::vector<std::string> boxes{};  // shown to the operator, in order
    // LASTSCO1.txt; when unset, as after the step before.
    std::optional<std::string> lastSco{};
    // LASTCHIUSURA1.TXT; when unset, not looked at.
    std::optional<std::string> lastChiusura{};
    // Runs before the receipt is dropped: scripts how the register answers it.
    std::function<void()> before{};
    // The receipt failed and the server kept it as SCONTR1.TXT.err (taken away after the check).
    bool keptAsErr = false;
    // A line the program log holds after this step (UTF-8), such as the line that failed.
    std::string logged{};
};

struct Sequence {
    std::string model{};
    std::string config{};    // further lines of [CONFIG] in QUILMERA2.INI
    std::string settings{};  // further keys of [CONFIG] in the settings store
    Sent startup{};          // what the printer receives while the server starts
    std::vector<std::string> startupBoxes{};
    std::vector<Step> steps{};
    std::vector<std::string> args{};  // after --headless --dir
    // Further files in the server's folder before it starts (path in the folder, UTF-8 text),
    // such as the settings of another application of the store under config/.
    std::vector<std::pair<std::string, std::string>> files{};
    // The register's links also write result files along the way: each one is taken, and
    // the last (the receipt's own) is the step's result.
    bool resultFilesAlongTheWay = false;
};

inline void run(Printer& printer, const Sequence& seq) {
    using namespace std::chrono_literals;
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", exchanged("[CONFIG]\nMODEL=" + seq.model + "\n" +
                                                         printer.settingsLines() + seq.settings + "ID=1\nPATH=" +
                                                         dir.file("exchange") + "\nLOG=Y\n"));
    // No periodic connection check between the receipts: each step sees its own commands.
    dir.write("prog/QUILMERA2.INI", exchanged("[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\n" + seq.config +
                                              printer.iniLines()));

    for (const auto& [path, text] : seq.files) {
        std::filesystem::create_directories(std::filesystem::path(dir.file(path)).parent_path());
        dir.write(path, exchanged(text));
    }
    ServerProcess server(QUILMERA2_BINARY, dir, seq.args);
    ASSERT_TRUE(waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt")
                                       << readOr(dir, "prog/QUILMERA2.LOG");
    std::string out = dir.read("stdout.txt");
    EXPECT_EQ(boxesIn(out), seq.startupBoxes);
    EXPECT_EQ(printer.take(), seq.startup);

    std::size_t outSeen = out.size();
    std::string lastSco = kAbsent;
    for (const Step& step : seq.steps) {
        SCOPED_TRACE(step.name);
        if (step.before) step.before();
        const std::string result = seq.resultFilesAlongTheWay
                                       ? deliverTakingEveryResult(dir, exchanged(step.receipt), 60s)
                                       : deliver(dir, exchanged(step.receipt), 20s);
        ASSERT_EQ(result, exchanged(step.result)) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(printer.take(), step.sent);

        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), step.query == kAbsent ? kAbsent : exchanged(step.query));
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));
        if (step.lastSco) lastSco = *step.lastSco == kAbsent ? kAbsent : exchanged(*step.lastSco);
        EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), lastSco);
        if (step.lastChiusura) {
            EXPECT_EQ(readOr(dir, "exchange/LASTCHIUSURA1.TXT"),
                      *step.lastChiusura == kAbsent ? kAbsent : exchanged(*step.lastChiusura));
        }

        out = dir.read("stdout.txt");
        std::vector<std::string> expectedBoxes;
        for (const auto& b : step.boxes) expectedBoxes.push_back(crlf(b));
        EXPECT_EQ(boxesIn(out.substr(outSeen)), expectedBoxes);
        outSeen = out.size();
        if (!step.logged.empty()) {
            const std::string log = readOr(dir, "prog/QUILMERA2.LOG");
            EXPECT_NE(log.find(q2::cp(step.logged)), std::string::npos) << step.logged << "\n" << log;
        }
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), step.keptAsErr);
        if (step.keptAsErr) {
            EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), exchanged(step.receipt));
            std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
        }
    }
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

}  // namespace q2::test::e2e

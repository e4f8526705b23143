// A framed-protocol register that freezes in the middle of a receipt and comes back, through
// the real headless binary and the register's simulator (quilmera2-sim) stopped with SIGSTOP:
// the bytes the server wrote before the receipt failed reach the register when it resumes,
// and its answers to them come late. The receipt that prints next must not be closed
// together with what the failed one left on the register: on the register's record, the
// receipt it prints in holds nothing of the failed one and only its own opening, and each
// receipt gets one answer. Model 13 cancels a receipt left open before it opens the next;
// models 5, 12 and 23 have no command that cancels or tells an open receipt (the README says
// what a till looks at there), so they are not in the table.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/server_output.h"
#include "support/server_process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::TempDir;

const std::string kFailed = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kNext = "N\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kThird = "N\r\nR,1,1.20,LATTE,R1\r\nT,0,CONTANTE\r\n-\r\n";

struct Case {
    std::string name;
    int model;
    // Further options of the simulator (a fault that holds the answer to the chosen command
    // back, so that the register can be frozen right after the command came).
    std::vector<std::string> simulator{};
    // The command the register is frozen after (its text as the simulator shows it); empty:
    // frozen before the receipt comes.
    std::string frozenAfter{};
    // The register resumes only once the server has begun the next receipt (its cancel of the
    // failed one may be waiting for its answer as the failed receipt's late answers come);
    // that receipt may fail, and a third one follows.
    bool resumedUnderTheNext = false;
    // The last command of the failed receipt the register takes once it resumes.
    std::string failedShows = "ACQUA";
    // The next receipt's last command.
    std::string nextShows{};
    // What ends a receipt on this register, and what opens one (the start of its command as
    // the simulator shows it).
    std::vector<std::string> ends{};
    std::string opening{};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The commands the register received, in order, as the simulator shows them.
std::vector<std::string> record(const TempDir& dir) { return q2::test::simulatorReceived(dir.file("sim.txt")); }

bool holds(const std::vector<std::string>& commands, const std::string& text) {
    for (const std::string& c : commands)
        if (c.find(text) != std::string::npos) return true;
    return false;
}

std::string taken(const TempDir& dir, std::chrono::seconds limit) { return q2::test::takeResult(dir, limit); }

std::string delivered(const TempDir& dir, const std::string& receipt, std::chrono::seconds limit) {
    q2::test::drop(dir, receipt);
    return taken(dir, limit);
}

class FrozenInAReceipt : public ::testing::TestWithParam<Case> {};

TEST_P(FrozenInAReceipt, TheNextReceiptHoldsNothingOfTheFailedOne) {
    const Case& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {"framed", "--model", std::to_string(c.model)};
    args.insert(args.end(), c.simulator.begin(), c.simulator.end());
    q2::test::SimulatorProcess sim(QUILMERA2_SIM_BINARY, args, dir.file("sim.txt"));
    const std::string said = q2::test::simulatorPorts(dir.file("sim.txt"));
    ASSERT_FALSE(said.empty()) << "the simulator did not start";
    q2::test::setUpServerOnSimulator(dir, c.model, said);
    q2::test::ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 60s)) << dir.read("stdout.txt");

    if (c.frozenAfter.empty()) {
        sim.freeze();
        q2::test::drop(dir, kFailed);
    } else {
        q2::test::drop(dir, kFailed);
        ASSERT_TRUE(q2::test::waitUntil([&] { return holds(record(dir), c.frozenAfter); }, 20s))
            << dir.read("sim.txt");
        sim.freeze();
    }
    const std::string failed = taken(dir, 120s);
    EXPECT_NE(failed.find("RESULT= 1"), std::string::npos) << failed;

    std::string next;
    // The sales of the receipts the register printed, in order.
    std::vector<std::string> printed;
    if (c.resumedUnderTheNext) {
        // The server records a receipt it begins in its journal before it sends anything.
        auto journal = [&] { return dir.exists("prog/ESECUZIONI1.TXT") ? dir.read("prog/ESECUZIONI1.TXT").size() : 0; };
        const std::size_t journalBefore = journal();
        q2::test::drop(dir, kNext);
        ASSERT_TRUE(q2::test::waitUntil([&] { return journal() > journalBefore; }, 20s));
        sim.thaw();
        next = taken(dir, 120s);
        // Whatever the next receipt met (the register may come back before its cancel went
        // out), it gets one answer, and a third receipt follows it.
        ASSERT_TRUE(next.find("RESULT= 0") != std::string::npos || next.find("RESULT= 1") != std::string::npos)
            << next;
        if (next.find("RESULT= 0") != std::string::npos) printed.push_back("PANE");
        const std::string third = delivered(dir, kThird, 120s);
        EXPECT_NE(third.find("RESULT= 0"), std::string::npos) << third << dir.read("prog/QUILMERA2.LOG");
        printed.push_back("LATTE");
    } else {
        sim.thaw();
        // The register takes what the server wrote while it was frozen.
        ASSERT_TRUE(q2::test::waitUntil([&] { return holds(record(dir), c.failedShows); }, 20s))
            << dir.read("sim.txt");
        next = delivered(dir, kNext, 120s);
        EXPECT_NE(next.find("RESULT= 0"), std::string::npos) << next << dir.read("prog/QUILMERA2.LOG");
        printed.push_back("PANE");
    }
    // The index of the first command holding `text` from `from` on; the record's size if none.
    auto find = [](const std::vector<std::string>& r, const std::string& text, std::size_t from = 0) {
        for (std::size_t i = from; i < r.size(); ++i)
            if (r[i].find(text) != std::string::npos) return i;
        return r.size();
    };
    // The simulator shows what it received a little later: up to the last receipt's end.
    ASSERT_TRUE(q2::test::waitUntil(
        [&] {
            const std::vector<std::string> r = record(dir);
            const std::size_t sale = find(r, printed.back());
            return sale < r.size() && find(r, c.nextShows, sale) < r.size();
        },
        20s))
        << dir.read("sim.txt");
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);

    const std::vector<std::string> all = record(dir);
    for (const std::string& text : printed) {
        const std::size_t sale = find(all, text);
        ASSERT_LT(sale, all.size()) << text << "\n" << dir.read("sim.txt");
        // The receipt the register holds the printed sale in: what it received since the
        // last command that ended a receipt there. Nothing of the failed receipt is in it,
        // and only its own opening.
        std::size_t from = 0;
        for (std::size_t i = 0; i < sale; ++i)
            for (const std::string& end : c.ends)
                if (all[i].rfind(end, 0) == 0) from = i + 1;
        int openings = 0;
        for (std::size_t i = from; i < sale; ++i) {
            EXPECT_EQ(all[i].find("ACQUA"), std::string::npos) << text << "\n" << dir.read("sim.txt");
            if (!c.opening.empty() && all[i].rfind(c.opening, 0) == 0) ++openings;
        }
        EXPECT_LE(openings, 1) << text << "\n" << dir.read("sim.txt");
    }
    // A receipt answered as failed printed none of its sales.
    if (next.find("RESULT= 1") != std::string::npos) {
        EXPECT_FALSE(holds(all, "PANE")) << dir.read("sim.txt");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Framed, FrozenInAReceipt,
    ::testing::Values(
        // The opening goes unanswered: the register opens the receipt when it resumes.
        Case{.name = "compass_frozen_before_the_receipt",
             .model = 13,
             .failedShows = "*i1111",
             .nextShows = "*q",
             .ends = {"*x", "*e"},
             .opening = "*i1111"},
        // The sale goes unanswered, and so does the cancel after it.
        Case{.name = "compass_frozen_at_the_sale",
             .model = 13,
             .simulator = {"--fault", "late:*l"},
             .frozenAfter = "*l",
             .nextShows = "*q",
             .ends = {"*x", "*e"},
             .opening = "*i1111"},
        // The answers to the failed receipt's sale and cancel come while the next receipt's
        // cancel waits for its own.
        Case{.name = "compass_resumed_under_the_next_cancel",
             .model = 13,
             .simulator = {"--fault", "late:*l"},
             .frozenAfter = "*l",
             .resumedUnderTheNext = true,
             .nextShows = "*q",
             .ends = {"*x", "*e"},
             .opening = "*i1111"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

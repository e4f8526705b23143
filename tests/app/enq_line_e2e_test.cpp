// Models 7 and 14 through the real headless binary and the register's simulator (quilmera2-sim
// --enq): the line between them spoils what makes a frame reach the register (a noise byte
// ahead of the message that carries the command, an old copy there, the register switched off
// and on as the frame comes, the frame spoiled). A line is answered done only on the register's
// own word: every receipt whose command the register did not take is answered RESULT= 1, no
// command reaches the register twice, and the next receipt prints.
#include <algorithm>
#include <chrono>
#include <filesystem>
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

const std::string kSale = "*SC$ PANE $C1,000A1,00@1B";
const std::string kClose = "*SK";

struct Case {
    std::string name;
    int model;
    std::string fault;  // --enq KIND:COMMAND
    // The receipt the fault strikes in, and the command the register must not be answered
    // as having taken.
    std::string receipt;
    std::string command;
    // A receipt first, so that the register has sent messages enough to copy.
    bool warmUp = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kReceipt = "N\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kNext = "N\r\nR,1,2.00,LATTE,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kClosure = "C\r\n";
const std::string kWarmUp = "N\r\nR,1,3.00,OLIO,R1\r\nT,0,CONTANTE\r\n-\r\n";

bool holds(const std::vector<std::string>& commands, const std::string& text) {
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& c) { return c.find(text) != std::string::npos; });
}

// The commands the register took, in order, as the simulator shows them.
std::vector<std::string> record(const TempDir& dir) { return q2::test::simulatorReceived(dir.file("sim.txt")); }

std::string delivered(const TempDir& dir, const std::string& receipt) {
    q2::test::drop(dir, receipt);
    return q2::test::takeResult(dir, 60s);
}

class EnqLineFault : public ::testing::TestWithParam<Case> {};

TEST_P(EnqLineFault, NoLineTheRegisterDidNotTakeIsAnsweredDoneAndNoneGoesTwice) {
    const Case& c = GetParam();
    TempDir dir;
    q2::test::SimulatorProcess sim(QUILMERA2_SIM_BINARY,
                                   {"framed", "--model", std::to_string(c.model), "--enq", c.fault},
                                   dir.file("sim.txt"));
    const std::string said = q2::test::simulatorPorts(dir.file("sim.txt"));
    ASSERT_FALSE(said.empty()) << "the simulator did not start";
    q2::test::setUpServerOnSimulator(dir, c.model, said, "IN_RT_MODE=0\r\n");
    q2::test::ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 60s)) << dir.read("stdout.txt");

    std::size_t from = 0;
    if (c.warmUp) {
        ASSERT_NE(delivered(dir, kWarmUp).find("RESULT= 0"), std::string::npos) << dir.read("sim.txt");
        // The simulator shows what it took a little later: up to the warm-up's close.
        ASSERT_TRUE(q2::test::waitUntil(
            [&] {
                const std::vector<std::string> r = record(dir);
                return holds(r, "OLIO") && r.back() == kClose;
            },
            20s))
            << dir.read("sim.txt");
        from = record(dir).size();
    }
    const std::string first = delivered(dir, c.receipt);
    EXPECT_NE(first.find("RESULT="), std::string::npos) << first;
    // The next receipt prints.
    const std::string next = delivered(dir, kNext);
    EXPECT_NE(next.find("RESULT= 0"), std::string::npos) << next << dir.read("prog/QUILMERA2.LOG");
    ASSERT_TRUE(q2::test::waitUntil([&] { return holds(record(dir), "LATTE"); }, 20s)) << dir.read("sim.txt");
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);

    const std::vector<std::string> all = record(dir);
    const auto sale = std::find_if(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                                   [](const std::string& s) { return s.find("LATTE") != std::string::npos; });
    ASSERT_NE(sale, all.end()) << dir.read("sim.txt");
    // What the register took of the struck receipt, up to the next one's opening: each command
    // at most once.
    const std::vector<std::string> struck(all.begin() + static_cast<std::ptrdiff_t>(from), sale - 1);
    for (const std::string& command : struck) {
        EXPECT_EQ(std::count(struck.begin(), struck.end(), command), 1) << command << "\n" << dir.read("sim.txt");
    }
    // The register's own word decides: a receipt whose command it did not take is no receipt
    // done. (One whose command it took may fail: that shows on the register's paper.)
    if (std::count(struck.begin(), struck.end(), c.command) == 0) {
        EXPECT_NE(first.find("RESULT= 1"), std::string::npos) << first << dir.read("sim.txt")
                                                              << dir.read("prog/QUILMERA2.LOG");
    }
    // A line that failed after its frame went says in the log what the register answered, and
    // that whoever is at the till must look at the register.
    if (first.find("RESULT= 1") != std::string::npos) {
        EXPECT_NE(dir.read("prog/QUILMERA2.LOG").find("Comando non confermato: "), std::string::npos)
            << dir.read("prog/QUILMERA2.LOG");
        EXPECT_NE(dir.read("prog/QUILMERA2.LOG").find("(verificare sul registratore)"), std::string::npos);
    }
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (int model : {7, 14}) {
        const std::string m = "model" + std::to_string(model) + "_";
        const std::string opening = model == 7 ? "*SZi" : "*SKn";
        // A noise byte just ahead of the message that carries the sale (after the opening's
        // answer) or the close (after the sale's answer).
        for (const char* noise : {"00", "ff", "01"}) {
            out.push_back({m + "noise_" + noise + "_at_the_sale", model, std::string("noise-") + noise + ":" + opening,
                           kReceipt, kSale});
            out.push_back({m + "noise_" + noise + "_at_the_close", model, std::string("noise-") + noise + ":" + kSale,
                           kReceipt, kClose});
        }
        // A copy of a message five exchanges old (ten messages) or three exchanges old ahead of
        // the one that carries the close: a number the link has not met among the last four.
        out.push_back({m + "copy_five_exchanges_old_at_the_close", model, "old-10:" + kSale, kReceipt, kClose, true});
        out.push_back({m + "copy_three_exchanges_old_at_the_close", model, "old-6:" + kSale, kReceipt, kClose, true});
        // The register switched off and on as the frame of the sale, the close or the fiscal
        // closure's first command comes.
        out.push_back({m + "restart_at_the_sale", model, "restart:" + kSale, kReceipt, kSale});
        out.push_back({m + "restart_at_the_close", model, "restart:" + kClose, kReceipt, kClose});
        out.push_back({m + "restart_at_the_fiscal_closure", model, "restart:*SZk", kClosure, "*SZk"});
        // The frame of the sale or the close spoiled on the line.
        out.push_back({m + "sale_spoiled", model, "spoil:" + kSale, kReceipt, kSale});
        out.push_back({m + "close_spoiled", model, "spoil:" + kClose, kReceipt, kClose});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Enq, EnqLineFault, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

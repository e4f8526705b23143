// A till's limit, taken by the wall clock: the README's table gives each model one figure a
// till may wait for a receipt's result without ever giving up on a receipt still printing.
// tests/drivers/line_table_test.cpp derives every figure from the drivers' own waits; here a
// sample of models runs the table's receipt through the real headless binary and the
// register's simulator (quilmera2-sim), as the first receipt after the server started, and
// its result must come within the model's figure. The figure holds the margin for a loaded
// machine, so these runs check that margin; none waits longer than the figure itself.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/micrelec/micrelec_sim.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using q2::test::TempDir;

const std::string kReceipt = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";

// The cells of a table row of the README.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = line.find('|') + 1;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
        std::string cell = line.substr(start, bar - start);
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        out.push_back(cell);
    }
    return out;
}

// The README's limit for `model`, in seconds: the last column of the row that names it in the
// table of how long a silent register keeps a receipt waiting; 0 when no row does.
int readmeLimit(int model) {
    std::ifstream in(std::filesystem::path(QUILMERA2_TEST_DATA).parent_path().parent_path().parent_path() /
                     "README.md");
    std::string line;
    while (std::getline(in, line) && line.find("| a till's limit, seconds |") == std::string::npos) {
    }
    std::getline(in, line);  // the separator
    while (std::getline(in, line) && line.rfind("|", 0) == 0) {
        const std::vector<std::string> c = cells(line);
        std::istringstream models(c.front());
        for (std::string m; std::getline(models, m, ',');)
            if (std::stoi(m) == model) return std::stoi(c.back());
    }
    return 0;
}

// The row's "each line at its longest" for `model`, summed over the table's receipt (the
// opening, the sale and the payment, the close), in seconds; 0 when no row names it.
double readmePrinting(int model) {
    std::ifstream in(std::filesystem::path(QUILMERA2_TEST_DATA).parent_path().parent_path().parent_path() /
                     "README.md");
    std::string line;
    while (std::getline(in, line) && line.find("| a till's limit, seconds |") == std::string::npos) {
    }
    const std::vector<std::string> heads = cells(line);
    std::size_t column = 0;
    while (column < heads.size() && heads[column].rfind("each line at its longest", 0) != 0) ++column;
    std::getline(in, line);  // the separator
    while (std::getline(in, line) && line.rfind("|", 0) == 0) {
        const std::vector<std::string> c = cells(line);
        std::istringstream models(c.front());
        for (std::string m; std::getline(models, m, ',');) {
            if (std::stoi(m) != model || column >= c.size()) continue;
            std::istringstream figures(c[column]);
            double opening = 0, sale = 0, close = 0;
            std::string slash;
            figures >> opening >> slash >> sale >> slash >> close;
            return opening + 2 * sale + close;
        }
    }
    return 0;
}

// The row's "connection check at its longest" for `model`, in seconds (the leading figure);
// 0 when no row names it.
double readmeCheckAtItsLongest(int model) {
    std::ifstream in(std::filesystem::path(QUILMERA2_TEST_DATA).parent_path().parent_path().parent_path() /
                     "README.md");
    std::string line;
    while (std::getline(in, line) && line.find("| a till's limit, seconds |") == std::string::npos) {
    }
    const std::vector<std::string> heads = cells(line);
    std::size_t column = 0;
    while (column < heads.size() && heads[column].rfind("connection check at its longest", 0) != 0) ++column;
    std::getline(in, line);  // the separator
    while (std::getline(in, line) && line.rfind("|", 0) == 0) {
        const std::vector<std::string> c = cells(line);
        std::istringstream models(c.front());
        for (std::string m; std::getline(models, m, ',');)
            if (std::stoi(m) == model && column < c.size()) return std::stod(c[column]);
    }
    return 0;
}

// The commands the simulator says it took ("<- ..." lines of its output), from the first
// one that begins with `first` on.
std::size_t commandsTaken(const std::string& output, const std::string& first) {
    std::size_t n = 0;
    for (std::size_t at = output.find("\n<- " + first); at != std::string::npos; at = output.find("\n<- ", at + 1)) ++n;
    return n;
}

struct Case {
    int model;
    std::vector<std::string> simulator;  // empty: the test register, no simulator
    bool frozen = false;                 // the register stops answering just before the receipt
    // The register answers every command of the receipt as late as the link still takes it:
    // each command the simulator took from the receipt's first one on counts with the link's
    // whole wait for its reply (in seconds), and the row's figures must hold that many.
    int wholeWaitS = 0;
    std::string firstCommand{};
    // The connection check's command as the simulator shows it: the receipt is dropped once a
    // check the server runs while polling has begun, so that the receipt waits for it.
    std::string dropDuring{};
    // The command the link gives up on purpose on the way (the serial Micrelec register refusing
    // it on every try): the one path cut short the run allows; none when empty.
    std::string givenUp{};
};

// The commands the link gave up while the register refused them or answered them busy, as the
// simulator tells them ("-- given up by the link: COMMAND, refused N times, busy M times";
// the serial Micrelec register tells them, once the link began its next exchange): each cut
// the path short there, and what the register took after it may have been taken for that
// command coming again.
std::vector<std::string> givenUp(const std::string& output) {
    const std::string label = "\n-- given up by the link: ";
    std::vector<std::string> out;
    for (std::size_t at = output.find(label); at != std::string::npos; at = output.find(label, at + 1)) {
        const std::size_t from = at + label.size();
        out.push_back(output.substr(from, output.find('\n', from) - from));
    }
    return out;
}

// How many commands the simulator says it took that begin with `command`.
std::size_t timesTaken(const std::string& output, const std::string& command) {
    std::size_t n = 0;
    for (std::size_t at = output.find("\n<- " + command); at != std::string::npos;
         at = output.find("\n<- " + command, at + 1))
        ++n;
    return n;
}

// The simulator refuses a line of the receipt (its switch --fault refuse:COMMAND): the receipt
// fails there, RESULT= 1.
bool refusesALine(const Case& c) {
    for (std::size_t i = 0; i + 1 < c.simulator.size(); ++i)
        if (c.simulator[i] == "--fault" && c.simulator[i + 1].rfind("refuse:", 0) == 0) return true;
    return false;
}

// The simulator answers late (its switch --late).
bool late(const Case& c) {
    for (const std::string& arg : c.simulator)
        if (arg == "--late") return true;
    return false;
}

// The machine's load average over the last minute, as /proc/loadavg gives it.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string minute;
    in >> minute;
    return minute;
}

// The simulator asks for time (its switch --ask-time) or answers busy (--busy) as long as the
// link lets it.
bool asksForTime(const Case& c) {
    for (const std::string& arg : c.simulator)
        if (arg == "--ask-time" || arg == "--busy") return true;
    return false;
}

// How late the simulator answers each command, in milliseconds (its --late or --late-ack
// value); 0 when it answers as usual.
int lateMs(const Case& c) {
    for (std::size_t i = 0; i + 1 < c.simulator.size(); ++i)
        if (c.simulator[i] == "--late" || c.simulator[i] == "--late-ack") return std::stoi(c.simulator[i + 1]);
    return 0;
}

// How often the simulator refuses each command before it takes it (its --refuse
// TIMES[:COMMAND], or --nak N from the first command on), and the command it starts at; 0
// times when it refuses none.
std::pair<int, std::string> refusals(const Case& c) {
    for (std::size_t i = 0; i + 1 < c.simulator.size(); ++i) {
        // --nak N refuses each whole command N times from the start, except on the key-code
        // register, where it refuses the selects and polls an exchange is made of.
        if (c.simulator[i] == "--nak" && c.simulator.front() != "rch-keycode")
            return {std::stoi(c.simulator[i + 1]), ""};
        if (c.simulator[i] != "--refuse") continue;
        const std::string& value = c.simulator[i + 1];
        const std::size_t colon = value.find(':');
        return {std::stoi(value.substr(0, colon)), colon == std::string::npos ? "" : value.substr(colon + 1)};
    }
    return {0, ""};
}

// The commands the simulator says it took ("<- ..." lines of its output), from the first one
// that begins with `first` on, each with how often it came in a row.
std::vector<std::pair<std::string, int>> runsTaken(const std::string& output, const std::string& first) {
    std::vector<std::pair<std::string, int>> runs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("<- ", 0) != 0) continue;
        const std::string command = line.substr(3);
        if (runs.empty() && command.rfind(first, 0) != 0) continue;
        if (!runs.empty() && runs.back().first == command) ++runs.back().second;
        else runs.emplace_back(command, 1);
    }
    return runs;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << "model " << c.model << (c.frozen ? ", frozen" : "") << (late(c) ? ", late" : "");
}

// The settings that point the server at a simulator started with its output in `dir`'s
// sim.txt, as it prints them once it listens (a serial one on COM3 unless it says another
// port): its [CONFIG] lines and its QUILMERA2.INI [PORTS] lines. Nothing when it has not
// said them within 20 seconds.
struct Pointed {
    std::string settings;
    std::string ports;
};
std::optional<Pointed> pointedAtTheSimulator(const TempDir& dir) {
    std::string said;
    if (!q2::test::waitUntil(
            [&] {
                said = dir.exists("sim.txt") ? q2::test::afterLabel(dir.read("sim.txt"), "settings store, [CONFIG]: ") : "";
                return !said.empty();
            },
            20s))
        return std::nullopt;
    Pointed pointed{q2::test::iniLines(said),
                    q2::test::iniLines(q2::test::afterLabel(dir.read("sim.txt"), "QUILMERA2.INI: [PORTS] "))};
    if (pointed.settings.find("COMPORT=") == std::string::npos) pointed.settings += "COMPORT=3\r\n";
    return pointed;
}

// The server's settings in `dir` pointed at the simulator (pointedAtTheSimulator()), its log
// on, nobody at the server, the default INTERVAL and CICLICHECK: the case the limit is given
// for. False when the simulator has not said where it listens.
bool loggedOnTheSimulator(TempDir& dir) {
    const auto pointed = pointedAtTheSimulator(dir);
    if (!pointed) return false;
    dir.write("config/QUILMERA2/settings.ini",
              "[CONFIG]\r\nID=1\r\nPATH=" + dir.file("exchange") + "\r\nLOG=Y\r\n" + pointed->settings);
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nSILENT=1\r\n[PORTS]\r\n" + pointed->ports);
    return true;
}

// Names each case of an instantiation by its model and what the register does in it.
template <class Param>
auto namedByModel(const char* what) {
    return [what](const ::testing::TestParamInfo<Param>& info) {
        return "model" + std::to_string(info.param.model) + what;
    };
}

class TillLimit : public ::testing::TestWithParam<Case> {};

TEST_P(TillLimit, TheTablesFirstReceiptIsAnsweredWithinTheModelsLimit) {
    const Case& c = GetParam();
    const int limit = readmeLimit(c.model);
    ASSERT_GT(limit, 0) << "no row names model " << c.model;

    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    std::string settings = "MODEL=" + std::to_string(c.model) + "\r\nCOMPORT=0\r\n";
    std::string ports;
    std::unique_ptr<q2::test::SimulatorProcess> sim;
    if (!c.simulator.empty()) {
        std::vector<std::string> args = c.simulator;
        if (args.front() == "ditron-file") args.insert(args.end(), {"--dir", dir.file("prog")});
        sim = std::make_unique<q2::test::SimulatorProcess>(QUILMERA2_SIM_BINARY, args, dir.file("sim.txt"));
        const auto pointed = pointedAtTheSimulator(dir);
        ASSERT_TRUE(pointed) << "the simulator did not start";
        settings = pointed->settings;
        ports = pointed->ports;
    }
    dir.write("config/QUILMERA2/settings.ini",
              "[CONFIG]\r\nID=1\r\nPATH=" + dir.file("exchange") + "\r\nLOG=N\r\n" + settings);
    // Nobody at the server, the default INTERVAL: the case the limit is given for.
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nSILENT=1\r\n[PORTS]\r\n" + ports);
    q2::test::ServerProcess server(QUILMERA2_BINARY, dir);
    // A register answering late from the start holds the server's first checks as long.
    ASSERT_TRUE(q2::test::waitPolling(dir, asksForTime(c) ? 1200s : lateMs(c) > 0 ? 300s : 60s)) << dir.read("stdout.txt");

    // What the register took before it froze: the requests after those are the receipt's.
    const std::size_t takenBeforeTheFreeze = c.frozen ? commandsTaken(dir.read("sim.txt"), "") : 0;
    if (c.frozen) sim->freeze();
    const std::size_t shownBeforeTheReceipt = c.simulator.empty() ? 0 : dir.read("sim.txt").size();
    if (!c.dropDuring.empty()) {
        const std::size_t before = timesTaken(dir.read("sim.txt"), c.dropDuring);
        ASSERT_TRUE(q2::test::waitUntil([&] { return timesTaken(dir.read("sim.txt"), c.dropDuring) > before; }, 120s))
            << "no connection check came\n"
            << dir.read("sim.txt");
    }
    q2::test::drop(dir, kReceipt);
    const auto dropped = Steady::now();
    const bool answered = q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); },
                                              std::chrono::seconds(limit));
    const double waited = std::chrono::duration<double>(Steady::now() - dropped).count();
    ASSERT_TRUE(answered) << "no result within the limit of " << limit << " s";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(dir.read("exchange/RESULT1.RES").find(c.frozen || refusesALine(c) ? "RESULT= 1" : "RESULT= 0") !=
                  std::string::npos,
              true)
        << dir.read("exchange/RESULT1.RES");
    std::cout << "model " << c.model << ": " << waited << " s of " << limit << "\n";
    if (c.frozen) {
        // Thawed, the register takes the requests the server left with it while it was
        // frozen: which way the receipt went, for the record.
        sim->thaw();
        std::this_thread::sleep_for(1s);
        std::istringstream lines(dir.read("sim.txt"));
        std::size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("<- ", 0) == 0 && ++n > takenBeforeTheFreeze) std::cout << line << "\n";
        std::cout << "load average " << loadAverage() << "\n";
    }
    if (asksForTime(c)) {
        // The register asked for time, or answered busy, and the link waited on.
        std::this_thread::sleep_for(500ms);
        const std::string said = dir.read("sim.txt");
        const std::size_t asked = said.rfind("\n-- asked for time ");
        ASSERT_NE(asked, std::string::npos) << said;
        std::cout << said.substr(asked + 1, said.find('\n', asked + 1) - asked - 1) << "; load average "
                  << loadAverage() << "\n";
        // The commands the register took, for the record.
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("<- ", 0) == 0) std::cout << line << "\n";
    }
    // A register answering late makes the receipt wait at least for one late answer (the
    // keystroke registers hold a key only when their busy came in time: see below).
    if (lateMs(c) > 0 && c.simulator.front() != "sarema") {
        EXPECT_GE(waited, lateMs(c) / 1000.0) << "the simulator did not answer late";
    }
    if (c.wholeWaitS > 0) {
        // The simulator shows what it took within a tenth of a second.
        std::this_thread::sleep_for(500ms);
        const std::size_t taken = commandsTaken(dir.read("sim.txt"), c.firstCommand);
        EXPECT_GT(taken, 0u) << dir.read("sim.txt");
        EXPECT_LE(static_cast<double>(taken * static_cast<std::size_t>(c.wholeWaitS)), readmePrinting(c.model))
            << taken << " commands of " << c.wholeWaitS << " s each\n"
            << dir.read("sim.txt");
    }
    if (!c.simulator.empty() && !c.frozen && !refusesALine(c)) {
        // The run took the whole path it was meant to: the link gave up no command the register
        // refused or answered busy (or only the one the case gives up on purpose), so that no
        // command after it was taken for it coming again and left out.
        std::this_thread::sleep_for(500ms);
        const std::string said = dir.read("sim.txt");
        const std::vector<std::string> lost = givenUp(said);
        if (c.givenUp.empty()) {
            EXPECT_TRUE(lost.empty()) << ::testing::PrintToString(lost) << "\n" << said;
        } else {
            ASSERT_EQ(lost.size(), 1u) << said;
            EXPECT_EQ(lost.front().rfind(c.givenUp + ", ", 0), 0u) << lost.front();
            std::cout << "given up by the link: " << lost.front() << "; load average " << loadAverage() << "\n";
        }
    }
    if (const auto [times, from] = refusals(c); times > 0) {
        // The register refused each command it took from the refusals' start on every try but
        // the last: each came at least `times` + 1 times in a row (more where it was answered
        // busy too). The last run may be a connection check still going on.
        std::this_thread::sleep_for(500ms);
        const std::vector<std::pair<std::string, int>> runs = runsTaken(dir.read("sim.txt"), from);
        ASSERT_GT(runs.size(), 1u) << dir.read("sim.txt");
        std::cout << "taken, each so many times in a row:";
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (i + 1 < runs.size()) {
                EXPECT_GT(runs[i].second, times) << runs[i].first << "\n" << dir.read("sim.txt");
            }
            std::cout << " " << runs[i].first << " x" << runs[i].second;
        }
        std::cout << "; load average " << loadAverage() << "\n";
    }
    if (std::find(c.simulator.begin(), c.simulator.end(), "--answer-late") != c.simulator.end()) {
        // The answer file, however late it came, came within the link's wait for it: the last
        // receipt's numbers are the register's (its first receipt since the start), not zeros.
        EXPECT_EQ(dir.read("exchange/LASTSCO1.txt"), "0012 0035\r\n");
        // For the record, where the simulator says when it gave each answer file.
        std::istringstream lines(dir.read("sim.txt"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("-- answer file ", 0) == 0) std::cout << line << "; load average " << loadAverage() << "\n";
    }
    if (lateMs(c) > 0 && refusals(c).first == 0 && !asksForTime(c)) {
        // For the record: what the register took from the check the receipt waited for on (or
        // from the receipt's drop, where it came between checks), each as late as the switch
        // says, and the load the run went at.
        std::this_thread::sleep_for(500ms);
        const std::string said = dir.read("sim.txt");
        std::cout << "taken:";
        std::istringstream lines(said.substr(std::min(shownBeforeTheReceipt, said.size())));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("<- ", 0) == 0 || line.rfind("-- --fault", 0) == 0) std::cout << " [" << line << "]";
        std::cout << "; load average " << loadAverage() << "\n";
    }
}

// The models a till programmer found short of their limit (0, 26, 45, 47, 49), the first
// receipt that reads the register's kind and serial number (46), the file service (31), and a
// frozen network register. Model 47 also answers every command of the receipt 4 of its 5
// seconds late, and model 26 8 of its 10 (a second or two to spare for a loaded machine): the
// receipt still prints, and its commands, each counted with the link's whole wait, fit the
// row. One model of each other family's link answers every command, from the server's start
// on, most of the link's wait for it late: 25 (8 of 10 s), 40 (4.5 of 6), 27 (0.7 of 1), 12
// (4 of 5 a try), 13 (12 of 15), 10 (9 of 11), 39 (3 of 5) and 32 (6 of 10; these two less,
// so that their many answers stay within the test's own time-out); each receipt must still
// print within its row's limit. The Olivetti GES/RT registers too, with the longest limits
// of the table: 16, 35 and 43 on the serial line (9 of 10 s) and 44 on the network (4.5 of 5).
INSTANTIATE_TEST_SUITE_P(Sample, TillLimit,
                         ::testing::Values(Case{0, {}}, Case{45, {"micrelec-tcp", "--model", "45"}},
                                           Case{47, {"micrelec-tcp", "--model", "47"}},
                                           Case{47, {"micrelec-tcp", "--model", "47", "--late", "4000:,/10"}, false, 5, ",/10"},
                                           Case{49, {"micrelec-tcp", "--model", "49"}},
                                           Case{26, {"micrelec-serial", "--model", "26"}},
                                           Case{26, {"micrelec-serial", "--model", "26", "--late", "8000:,/10"}, false, 10, ",/10"},
                                           Case{46, {"epson-serial", "--model", "46"}},
                                           Case{31, {"ditron-file"}},
                                           Case{45, {"micrelec-tcp", "--model", "45"}, true},
                                           Case{25, {"epson-serial", "--model", "25", "--late", "8000"}},
                                           Case{40, {"custom", "--model", "40", "--late", "4500"}},
                                           Case{27, {"custom", "--model", "27", "--late", "700"}},
                                           Case{12, {"framed", "--model", "12", "--late", "4000"}},
                                           Case{13, {"framed", "--model", "13", "--late", "12000"}},
                                           Case{10, {"ditron-serial", "--model", "10", "--late", "9000"}},
                                           Case{39, {"ditron-stream", "--late", "3000"}},
                                           Case{32, {"ditron-rest", "--late", "6000"}},
                                           Case{16, {"olivetti-rt", "--model", "16", "--late", "9000"}},
                                           Case{35, {"olivetti-rt", "--model", "35", "--late", "9000"}},
                                           Case{43, {"olivetti-rt", "--model", "43", "--late", "9000"}},
                                           Case{44, {"olivetti-rt", "--model", "44", "--late", "4500"}}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "model" + std::to_string(info.param.model) + (info.param.frozen ? "_frozen" : "") +
                                    (late(info.param) ? "_late" : "");
                         });

// A path cut short on purpose, the way the runs at the last moment lose a command when the
// link counts a busy spell past its ten seconds: model 26's register refuses the serial
// number's "a/" at the first receipt's opening (the eleventh "a/" since the start, after the
// ready tests before the ten departments' questions) on each of the link's four tries, so
// that the link gives it up and the opening goes on without it. The
// receipt prints within the row's limit, and the test sees the command given up: a run with no
// command given up on purpose would fail there. A few seconds.
INSTANTIATE_TEST_SUITE_P(LostOnTheWay, TillLimit,
                         ::testing::Values(Case{26, {"micrelec-serial", "--model", "26", "--refuse-at", "4:a/:11"},
                                                false, 0, {}, {}, "a/"}),
                         namedByModel<Case>("_serial_number_given_up"));

// The registers that may ask for time, or answer busy, on every command, doing so as long as their
// link lets them, and then answering: the receipt still prints within its row's limit. The Olivetti
// registers do so from the server's first connection check on, and the receipt is dropped just
// after a later check began, so that it waits for that check's command too; they send an XOFF most
// of each wait of the link after another (9 of its 10 s, 4 of 5 on 36, 9 of 11 on 9, 2.5 of the 3-s
// window on 15) and answer a few seconds before the link's cap on one command, ten times its wait:
// 295 of 300 s (16, 35, 43, 44), 145 of 150 (36), 105 of 110 (9), 85 of 90 (15). The RCH key-code
// registers answer each step 1.5 of their 2 s late and report themselves busy 6 times over each
// command, as often as their link selects it again; the Micrelec serial registers, from the
// receipt's first command on, acknowledge each ENQ and answer each frame 8 of their 10 s late, answer
// each command busy, then busy again just before 9 of the 10 s their link asks again have passed,
// and then answer it, the reply's status still saying busy. A run takes from minutes to most of an hour, so these run only when
// asked for (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_AskingForTime/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_AskingForTime, TillLimit,
    ::testing::Values(Case{4, {"rch-keycode", "--model", "4", "--late", "1500", "--busy", "6"}},
                      Case{18, {"rch-keycode", "--model", "18", "--late", "1500", "--busy", "6"}},
                      Case{50, {"micrelec-serial", "--model", "50", "--late-ack", "8000:a/", "--busy", "9000:a/"}},
                      Case{26, {"micrelec-serial", "--model", "26", "--late-ack", "8000:,/10", "--busy", "9000:,/10"}},
                      Case{9, {"olivetti-ela16", "--late", "105000:1300", "--ask-time", "9000"}, false, 0, {}, "1300"},
                      Case{15, {"olivetti-ela20", "--late", "85000:1300", "--ask-time", "2500"}, false, 0, {}, "1300"},
                      Case{36, {"olivetti-rt", "--model", "36", "--late", "145000:1033", "--ask-time", "4000"}, false, 0, {}, "1033"},
                      Case{16, {"olivetti-rt", "--model", "16", "--late", "295000:1033", "--ask-time", "9000"}, false, 0, {}, "1033"},
                      Case{35, {"olivetti-rt", "--model", "35", "--late", "295000:1033", "--ask-time", "9000"}, false, 0, {}, "1033"},
                      Case{43, {"olivetti-rt", "--model", "43", "--late", "295000:1033", "--ask-time", "9000"}, false, 0, {}, "1033"},
                      Case{44, {"olivetti-rt", "--model", "44", "--late", "295000:1033", "--ask-time", "9000"}, false, 0, {}, "1033"}),
    namedByModel<Case>("_asking_for_time"));

// The RCH key-code registers on their longest way through each command: each select and each
// poll refused (NAK) on two of the link's three tries, the status busy 6 times over each
// command, as often as the link selects it again (each time refused twice again), and every
// answer at the last moment, 1.85 of the link's 2-second window late. A run takes several
// minutes, so these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_RefusedAndBusy/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_RefusedAndBusy, TillLimit,
    ::testing::Values(Case{4, {"rch-keycode", "--model", "4", "--late", "1850", "--busy", "6", "--nak", "2"}},
                      Case{18, {"rch-keycode", "--model", "18", "--late", "1850", "--busy", "6", "--nak", "2"}}),
    namedByModel<Case>("_refused_and_busy"));

// The Micrelec registers refusing each command (an error reply) on every try but the last,
// each refusal as late as the link takes it, then taking the command down the longest way
// left: from the receipt's first command on, 26 and 50 refuse each command three times, every
// ENQ acknowledged and every frame answered 8 of the link's 10 seconds late, then answer it
// busy as the DISABLED_AskingForTime runs do (--late-ack with --busy); 47 and 49 refuse each
// three times, every answer 4 of the link's 5 seconds late on 47 (each command it took counted
// with its TIMEOUT against the row) and 12 of 15 on 49; 45 does so from the server's start on,
// every answer 0.3 of its 0.4-second window late, and the receipt is dropped just after a
// connection check began, so that it waits for that check's refusals too. Each receipt must
// still print within its row's limit. Model 45 takes well under a minute and runs with the
// suite; the others take from minutes (47, 49, 50) to a quarter of an hour (26), and run only
// when asked for (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_RefusedThenLongest/*').
const auto refusedName = namedByModel<Case>("_refused");
INSTANTIATE_TEST_SUITE_P(RefusedThenLongest, TillLimit,
                         ::testing::Values(Case{45, {"micrelec-tcp", "--model", "45", "--late", "300", "--refuse", "3"},
                                                false, 0, {}, "?/"}),
                         refusedName);
INSTANTIATE_TEST_SUITE_P(
    DISABLED_RefusedThenLongest, TillLimit,
    ::testing::Values(
        Case{26, {"micrelec-serial", "--model", "26", "--late-ack", "8000:,/10", "--busy", "9000:,/10", "--refuse", "3:,/10"}},
        Case{50, {"micrelec-serial", "--model", "50", "--late-ack", "8000:a/", "--busy", "9000:a/", "--refuse", "3:a/"}},
        Case{47, {"micrelec-tcp", "--model", "47", "--late", "4000:,/10", "--refuse", "3:,/10"}, false, 5, ",/10"},
        Case{49, {"micrelec-tcp", "--model", "49", "--late", "12000", "--refuse", "3:,/10"}}),
    refusedName);

// The Micrelec network registers down the whole way their rows count, every answer at the last
// moment the link still takes it: each command refused (error 01) on three tries and taken on
// the fourth, and every reply to the closure's number without one (--closure-number none), so
// that the close asks the receipt's and the closure's numbers again in each of its 4 rounds;
// each model once with every reply of that way saying busy too (--status busy), so that the
// link pauses its second after each try, and once without. Model 47 answers each try of the
// receipt's commands 4.7 of its 5-second TIMEOUT late, each command it took counted with that
// TIMEOUT and the second the link pauses after a busy reply, as its row counts them; 49
// answers every try, from the server's start on, 14.55 of the 15 seconds it waits for a reply
// to begin, each command from the receipt's first on counted with those 15 seconds; 45 does so
// 0.35 of its 0.4-second window late, from the server's start on, the receipt dropped just
// after a connection check began, so that it waits for that check's refusals too (the suite's
// runs of 45 above answer 0.3 late). Each receipt must still print within its row's limit. A
// run takes from one or two minutes (45) to a quarter of an hour (49), so these run only when
// asked for (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_WholeWayAtTheLastMoment/*').
// `c` with every reply saying busy too, from the command its refusals start at.
Case sayingBusy(Case c) {
    const std::string from = refusals(c).second;
    c.simulator.insert(c.simulator.end(), {"--status", from.empty() ? "busy" : "busy:" + from});
    return c;
}
const Case kWholeWay47{
    47, {"micrelec-tcp", "--model", "47", "--late", "4700:,/10", "--refuse", "3:,/10", "--closure-number", "none"},
    false, 6, ",/10"};
const Case kWholeWay49{
    49, {"micrelec-tcp", "--model", "49", "--late", "14550", "--refuse", "3:,/10", "--closure-number", "none"},
    false, 15, ",/10"};
const Case kWholeWay45{45, {"micrelec-tcp", "--model", "45", "--late", "350", "--refuse", "3", "--closure-number", "none"},
                       false, 0, {}, "?/"};
INSTANTIATE_TEST_SUITE_P(DISABLED_WholeWayAtTheLastMoment, TillLimit,
                         ::testing::Values(kWholeWay47, sayingBusy(kWholeWay47), kWholeWay49, sayingBusy(kWholeWay49),
                                           kWholeWay45, sayingBusy(kWholeWay45)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             const auto& sim = info.param.simulator;
                             const bool busy = std::find(sim.begin(), sim.end(), "--status") != sim.end();
                             return "model" + std::to_string(info.param.model) + (busy ? "_busy" : "") +
                                    "_whole_way_at_the_last_moment";
                         });

// Model 26 runs its ready test ("a/") before the opening, the sale and the payment, and sends
// "a/" again for up to 10 seconds while the register is not ready: the refused-then-longest
// run above, each ready test's first "a/" also answered not ready (its ACK 8 of the link's 10
// seconds late, the reply at once), so that the "a/" sent again takes the longest way after
// it. About a quarter of an hour; run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_NotReadyThenLongest/*').
INSTANTIATE_TEST_SUITE_P(DISABLED_NotReadyThenLongest, TillLimit,
                         ::testing::Values(Case{26,
                                                {"micrelec-serial", "--model", "26", "--late-ack", "8000:,/10", "--busy",
                                                 "9000:,/10", "--refuse", "3:,/10", "--not-ready", "1"}}),
                         namedByModel<Case>("_not_ready"));

// Models 26 and 50 down the whole longest path their rows count, at the last moment: from the
// receipt's first command on, each command refused on its first three tries, then answered busy
// until its busy spell ends, every ENQ acknowledged and every frame answered 9.7 of the link's
// 10 seconds late, the last busy answer 9.7 seconds after the first on 50 (the link gives a
// command up once the register has been busy for 10) and 9.5 on 26, on 26 the first "a/" of
// each ready test not ready, and every reply to the closure's number holding none, so that the
// close asks the receipt's and the closure's numbers again in all its 4 rounds. On 26 a run
// with the last busy answer 9.7 seconds after the first, at load average 28, once had the link
// give a command up as busy for 10 seconds, hence the 9.5 (such a run now fails: the simulator
// tells the command given up). About half an hour on 26 and twenty minutes on 50; run only
// when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_LongestAtTheLastMoment/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_LongestAtTheLastMoment, TillLimit,
    ::testing::Values(Case{26, {"micrelec-serial", "--model", "26", "--late-ack", "9700:,/10", "--busy", "9500:,/10",
                                "--refuse", "3:,/10", "--not-ready", "1", "--closure-number", "none"}},
                      Case{50, {"micrelec-serial", "--model", "50", "--late-ack", "9700:a/", "--busy", "9700:a/",
                                "--refuse", "3:a/", "--closure-number", "none"}}),
    namedByModel<Case>("_last_moment"));

// The close asking its numbers again: every reply to the closure's number holds none
// (--closure-number none), so the driver asks the receipt's and the closure's numbers again,
// round after round, until it gives up asking and the receipt completes. Model 45 answers
// every command, from the server's start on, 0.3 of its 0.4-second window late, each refused
// on three tries; it takes well under a minute and runs with the suite. Model 47 answers each
// command of the receipt 4 of its 5 seconds late (each command it took counted with its
// TIMEOUT against the row); it takes minutes and runs only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_ClosureNumberAskedAgain/*').
const auto askedAgainName = namedByModel<Case>("_closure_number_asked_again");
INSTANTIATE_TEST_SUITE_P(ClosureNumberAskedAgain, TillLimit,
                         ::testing::Values(Case{45,
                                                {"micrelec-tcp", "--model", "45", "--late", "300", "--refuse", "3",
                                                 "--closure-number", "none"}}),
                         askedAgainName);
INSTANTIATE_TEST_SUITE_P(DISABLED_ClosureNumberAskedAgain, TillLimit,
                         ::testing::Values(Case{47,
                                                {"micrelec-tcp", "--model", "47", "--late", "4000:,/10",
                                                 "--closure-number", "none"},
                                                false, 5, ",/10"}),
                         askedAgainName);

// The Sweda register asking for a subtotal before the payment: every message answered at the
// last moment of the link's 30-second wait on a loaded machine (29.1 s), the payment answered
// with the error that asks for a subtotal first and the subtotal refused (--subtotal-first),
// each error line cleared by the link with a message of its own, answered as late; the payment
// sent again is taken and the receipt completes within the row's limit. A run takes minutes,
// so it runs only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_SubtotalFirst/*').
INSTANTIATE_TEST_SUITE_P(DISABLED_SubtotalFirst, TillLimit,
                         ::testing::Values(Case{2, {"sweda", "--model", "2", "--late", "29100", "--subtotal-first", "KXT1"}}),
                         namedByModel<Case>("_subtotal_first"));

// The serial Epson and Custom printers acknowledging every command, the connection checks
// too, at the last moment of the link's first wait and replying at the last moment of its
// second (--late-ack: 9.7 of the 10-s waits on 25 and 46, 5.7 of the 6-s waits on 20 and 40),
// the receipt dropped just after a connection check began: each command takes both waits, so
// a run takes minutes, and these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_BothWaits/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_BothWaits, TillLimit,
    ::testing::Values(Case{25, {"epson-serial", "--model", "25", "--late-ack", "9700"}, false, 0, {}, "1/074/"},
                      Case{46, {"epson-serial", "--model", "46", "--late-ack", "9700"}, false, 0, {}, "1/074/"},
                      Case{20, {"custom", "--model", "20", "--late-ack", "5700"}, false, 0, {}, "1009"},
                      Case{40, {"custom", "--model", "40", "--late-ack", "5700"}, false, 0, {}, "1009"}),
                         namedByModel<Case>("_late_ack"));

// The framed registers that never send a command again, every answer at the last moment its
// wait still takes it on a loaded machine (the wait's end less 3 %, or 0.3 s where that is
// more), from the server's start on: 9.7 of 10 s on 5 and 23, 14.55 of 15 on 13. On 7 and 14
// the simulator answers no ENQ while it holds a message, so that each command waits for both
// the message it goes with and the answer to its frame, 14 of 15 s each: once the link has
// sent another ENQ while it waited, it takes the message a command goes with only after half
// a second with nothing behind it, so at 14.55 the command is dropped unsent and the receipt
// fails. The receipt is dropped just after a connection check began, so that it waits for
// that check too (on 7 and 14 the check is an exchange of the link's own, which the simulator
// does not show, so their receipt comes between checks). Model 13 refuses the close (the
// refusal as late as the rest), so that the driver cancels the receipt and ends the session,
// two commands more, and the receipt fails there: RESULT= 1, within the row's limit, which
// counts that close. A run takes minutes, so these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_FramedLastMoment/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_FramedLastMoment, TillLimit,
    ::testing::Values(Case{13, {"framed", "--model", "13", "--late", "14550", "--fault", "refuse:*e"}, false, 0, {}, "\x05"},
                      Case{5, {"framed", "--model", "5", "--late", "9700"}, false, 0, {}, "1056"},
                      Case{23, {"framed", "--model", "23", "--late", "9700"}, false, 0, {}, "G"},
                      Case{7, {"framed", "--model", "7", "--late", "14000"}},
                      Case{14, {"framed", "--model", "14", "--late", "14000"}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return "model" + std::to_string(info.param.model) + (refusesALine(info.param) ? "_close_refused" : "_last_moment");
    });

// The keystroke registers taking as long over every key as their link waits for the ready
// (busy after each byte, ready 10.6 of the 11 seconds later, the last moment the link still
// takes it on a loaded machine): the receipt still prints within
// its row's limit. The link looks for the busy as soon as a key is written, so a busy that
// comes after that look holds the next key instead, and how many keys wait their 10 seconds
// depends on the machine: a run may take minutes, so they run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_Keystroke/*').
INSTANTIATE_TEST_SUITE_P(DISABLED_Keystroke, TillLimit,
                         ::testing::Values(Case{33, {"sarema", "--model", "33", "--late", "10600"}},
                                           Case{3, {"sarema", "--model", "3", "--late", "10600"}},
                                           Case{19, {"sarema", "--model", "19", "--late", "10600"}}),
                         namedByModel<Case>("_late"));

// Every other model of the table with a register to answer, each on its own simulator
// answering every command, from the server's start on, late: most of the link's wait for it
// (a second or more to spare for a loaded machine) or, where a late answer is the whole path
// the row counts, at the last moment the link still takes it (the wait's end less 3 %, at
// least 0.3 s): the Ditron serial registers 10.6 of their 11 s (1, 29) and 9 of 11 (17), the
// ELA 1.6 register 10.6 of 11, the ELA 2.0 register 2.7 of its 3-s window, the Sweda registers
// 29.1 of 30, the RCH key-code registers 1.5 of their 2-s wait, the framed registers 9.7 of 10
// (5, 23) and 12 of 15 (7, 14: at the last moment in DISABLED_FramedLastMoment), the SFERA register 4 of 5, the RCH PRINTF registers 19.4 of
// 20 and 29.1 of 30 on the network, the Epson web service 9.7 of 10, the Olivetti RT register
// on the network 4.7 of 5 (36), the Micrelec network registers 0.3 of their 0.4-s window (45)
// and 12 of 15 (49), the Micrelec serial register 8 of 10 (50), and the file service 25
// of the 30 s it has to take each command file (31). A run takes many minutes, so these run
// only when asked for (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_EveryRow/*').
INSTANTIATE_TEST_SUITE_P(DISABLED_EveryRow, TillLimit,
                         ::testing::Values(Case{1, {"ditron-serial", "--model", "1", "--late", "10600"}},
                                           Case{29, {"ditron-serial", "--model", "29", "--late", "10600"}},
                                           Case{17, {"ditron-serial", "--model", "17", "--late", "9000"}},
                                           Case{9, {"olivetti-ela16", "--late", "10600"}},
                                           Case{15, {"olivetti-ela20", "--late", "2700"}},
                                           Case{2, {"sweda", "--model", "2", "--late", "29100"}},
                                           Case{11, {"sweda", "--model", "11", "--late", "29100"}},
                                           Case{21, {"sweda", "--model", "21", "--late", "29100"}},
                                           Case{24, {"sweda", "--model", "24", "--late", "29100"}},
                                           Case{4, {"rch-keycode", "--model", "4", "--late", "1500"}},
                                           Case{18, {"rch-keycode", "--model", "18", "--late", "1500"}},
                                           Case{5, {"framed", "--model", "5", "--late", "9700"}},
                                           Case{23, {"framed", "--model", "23", "--late", "9700"}},
                                           Case{7, {"framed", "--model", "7", "--late", "12000"}},
                                           Case{14, {"framed", "--model", "14", "--late", "12000"}},
                                           Case{8, {"sfera", "--late", "4000"}},
                                           Case{22, {"rch-printf", "--model", "22", "--late", "19400"}},
                                           Case{34, {"rch-printf", "--model", "34", "--late", "19400"}},
                                           Case{41, {"rch-printf-lan", "--late", "29100"}},
                                           Case{30, {"epson-web", "--late", "9700"}},
                                           Case{36, {"olivetti-rt", "--model", "36", "--late", "4700"}},
                                           Case{45, {"micrelec-tcp", "--model", "45", "--late", "300"}},
                                           Case{49, {"micrelec-tcp", "--model", "49", "--late", "12000"}},
                                           Case{50, {"micrelec-serial", "--model", "50", "--late", "8000"}},
                                           Case{31, {"ditron-file", "--late", "25000"}}),
                         namedByModel<Case>("_late"));

// A register silent for the connection check the server runs while polling, the receipt
// dropped while that check waits, and the register then answering again, every command as
// late as `lateMs`: the check fails, the server takes the receipt as for a register found
// unreachable, with a check of its own, which the register answers late, and the receipt
// then prints, each of its commands answered late too. The result must come within the row's
// limit, which counts this path (a failed check, the receipt's own, then its lines).
struct AfterAFailedCheck {
    int model;
    int lateMs;
    // The tries the link gives the check's query, each left unanswered: MAXRETRY + 1 (4) where
    // a try ends with its WAITRX window (45), one where the reply is read by its fields (47).
    int silentTries;
    // Where given, each command the simulator took from the failed check on counts with the
    // link's whole wait for its reply, in seconds, and the row's printing path (the connection
    // check at its longest twice, then the receipt's lines) must hold them all.
    int wholeWaitS = 0;
};

void PrintTo(const AfterAFailedCheck& c, std::ostream* os) { *os << "model " << c.model << ", late " << c.lateMs; }

class TillLimitAfterAFailedCheck : public ::testing::TestWithParam<AfterAFailedCheck> {};

TEST_P(TillLimitAfterAFailedCheck, TheReceiptPrintsWithinTheModelsLimit) {
    const AfterAFailedCheck& c = GetParam();
    const int limit = readmeLimit(c.model);
    ASSERT_GT(limit, 0) << "no row names model " << c.model;

    q2::test::MicrelecTcpSim sim;
    sim.rateFor(c.model);
    // The Edipos LAN 1.4 register ends its replies with a check field.
    sim.checkField = c.model == 47;
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nID=1\r\nPATH=" + dir.file("exchange") +
                                                   "\r\nLOG=Y\r\nMODEL=" + std::to_string(c.model) +
                                                   "\r\nCOMPORT=0\r\nIP=127.0.0.1\r\nTCPPORT=" +
                                                   std::to_string(sim.port()) + "\r\n");
    // Nobody at the server, the default INTERVAL and CICLICHECK: the case the limit is given for.
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nSILENT=1\r\n");
    q2::test::ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 60s)) << dir.read("stdout.txt");

    // The next connection check goes unanswered; from it on every command is answered late.
    const std::size_t before = sim.commands().size();
    sim.on("?/", q2::test::MicrelecAnswer::of(q2::test::MicrelecAnswer::Kind::Silence), c.silentTries);
    sim.answerLate(c.lateMs, "?/");
    const auto since = [&] {
        const std::vector<std::string> all = sim.commands();
        std::vector<std::string> out;
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i] != "a/" || !out.empty()) out.push_back(all[i]);
        return out;
    };
    ASSERT_TRUE(q2::test::waitUntil([&] { return !since().empty(); }, 60s)) << "no connection check came";
    ASSERT_EQ(since().front(), "?/");
    q2::test::drop(dir, kReceipt);
    const auto dropped = Steady::now();
    const bool answered = q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); },
                                              std::chrono::seconds(limit));
    const double waited = std::chrono::duration<double>(Steady::now() - dropped).count();
    ASSERT_TRUE(answered) << "no result within the limit of " << limit << " s";
    std::this_thread::sleep_for(50ms);
    EXPECT_NE(dir.read("exchange/RESULT1.RES").find("RESULT= 0"), std::string::npos) << dir.read("exchange/RESULT1.RES");
    std::cout << "model " << c.model << ": " << waited << " s of " << limit << "; load average " << loadAverage() << "\n";

    // The path this is: the failed check, the receipt's own check straight after it (only
    // checks before the receipt's opening, more than the failed one's tries), then the
    // receipt's commands; the log tells the loss and the return.
    const std::vector<std::string> taken = since();
    const auto opening = std::find_if(taken.begin(), taken.end(), [](const std::string& t) { return t.rfind("?/", 0) != 0; });
    EXPECT_GT(opening - taken.begin(), c.silentTries);
    ASSERT_NE(opening, taken.end());
    EXPECT_EQ(*opening, ",/10/");
    if (c.wholeWaitS > 0) {
        EXPECT_LE(static_cast<double>(taken.size()) * c.wholeWaitS,
                  2 * readmeCheckAtItsLongest(c.model) + readmePrinting(c.model))
            << taken.size() << " commands of " << c.wholeWaitS << " s each";
    }
    const std::string log = dir.exists("prog/QUILMERA2.LOG") ? dir.read("prog/QUILMERA2.LOG") : "";
    const std::size_t lost = log.find("Registratore sconnesso (verifica della connessione: ");
    EXPECT_NE(lost, std::string::npos) << log;
    EXPECT_NE(log.find("Registratore di nuovo connesso", lost == std::string::npos ? 0 : lost), std::string::npos)
        << log;
}

// Model 45, each command 0.3 s late in its 0.4-s window, takes a few seconds; model 47, each
// command at the last moment, 4.7 of its 5 seconds late, about 40 seconds, and runs only when
// asked for (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_AfterAFailedCheck/*').
// On 47 each command counts with its TIMEOUT (5 s) and the second the link pauses after a
// reply that says the register is busy, as the row counts them.
INSTANTIATE_TEST_SUITE_P(AfterAFailedCheck, TillLimitAfterAFailedCheck, ::testing::Values(AfterAFailedCheck{45, 300, 4}),
                         namedByModel<AfterAFailedCheck>("_late"));
INSTANTIATE_TEST_SUITE_P(DISABLED_AfterAFailedCheck, TillLimitAfterAFailedCheck,
                         ::testing::Values(AfterAFailedCheck{47, 4700, 1, 6}),
                         namedByModel<AfterAFailedCheck>("_late"));

// The same path through quilmera2-sim, one model of each other link with a connection check:
// the simulator answers every command late from the server's start on (--late, most of the
// link's wait, as above), and is away for the connection check the server runs once it polls
// (--away MS:COMMAND:N, the Nth command holding COMMAND being that check's first), answering
// nothing until just before the link gives the check up; the receipt is dropped while that
// check waits. The check fails, the receipt gets a check of its own, answered late, and then
// prints, every command answered late: the result must come within the row's limit.
struct AwayForACheck {
    int model;
    std::vector<std::string> simulator;  // with its --late and --away
    // A question the register left unanswered at the server's start (its --fault strikes
    // there), which the server then asks again at every check until it has the answer: the
    // check the register is away for, and the receipt's own check after it, each ask it too.
    std::string askedAtEachCheck{};
    // A question the register left unanswered at the server's start (its --fault strikes
    // there), which the driver asks again only at the first receipt's opening: after the
    // check the register is away for and the receipt's own check, before the receipt's
    // first line.
    std::string askedAtTheOpening{};
};

void PrintTo(const AwayForACheck& c, std::ostream* os) { *os << "model " << c.model; }

class TillLimitAwayForACheck : public ::testing::TestWithParam<AwayForACheck> {};

TEST_P(TillLimitAwayForACheck, TheReceiptPrintsWithinTheModelsLimit) {
    const AwayForACheck& c = GetParam();
    const int limit = readmeLimit(c.model);
    ASSERT_GT(limit, 0) << "no row names model " << c.model;

    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    q2::test::SimulatorProcess sim(QUILMERA2_SIM_BINARY, c.simulator, dir.file("sim.txt"));
    ASSERT_TRUE(loggedOnTheSimulator(dir)) << "the simulator did not start";
    q2::test::ServerProcess server(QUILMERA2_BINARY, dir);
    // A register asking for time from the server's first check on holds it up to the link's cap.
    const bool asking = std::find(c.simulator.begin(), c.simulator.end(), "--ask-time") != c.simulator.end();
    ASSERT_TRUE(q2::test::waitPolling(dir, asking ? 1200s : 300s)) << dir.read("stdout.txt");

    // The register goes away at a check the server runs while it polls, not before; or, on
    // the serial Micrelec register, refuses that check on every try (--refuse-at).
    const bool refusing = std::find(c.simulator.begin(), c.simulator.end(), "--refuse-at") != c.simulator.end();
    const std::string gone = refusing ? "\n-- --refuse-at " : "\n-- --away ";
    ASSERT_EQ(dir.read("sim.txt").find(gone), std::string::npos) << "away before the server polled\n"
                                                                   << dir.read("sim.txt");
    ASSERT_TRUE(q2::test::waitUntil([&] { return dir.read("sim.txt").find(gone) != std::string::npos; }, 120s))
        << "no connection check came\n"
        << dir.read("sim.txt");
    q2::test::drop(dir, kReceipt);
    const auto dropped = Steady::now();
    const bool answered = q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); },
                                              std::chrono::seconds(limit));
    const double waited = std::chrono::duration<double>(Steady::now() - dropped).count();
    const std::string log = dir.exists("prog/QUILMERA2.LOG") ? dir.read("prog/QUILMERA2.LOG") : "";
    ASSERT_TRUE(answered) << "no result within the limit of " << limit << " s\n" << log << dir.read("sim.txt");
    std::this_thread::sleep_for(50ms);
    EXPECT_NE(dir.read("exchange/RESULT1.RES").find("RESULT= 0"), std::string::npos)
        << dir.read("exchange/RESULT1.RES") << log << dir.read("sim.txt");
    std::cout << "model " << c.model << ": " << waited << " s of " << limit << "; load average " << loadAverage()
              << "\n";
    // The check failed and the register came back.
    const std::string after = dir.exists("prog/QUILMERA2.LOG") ? dir.read("prog/QUILMERA2.LOG") : "";
    const std::size_t lost = after.find("Registratore sconnesso (verifica della connessione: ");
    EXPECT_NE(lost, std::string::npos) << after;
    const std::size_t back = after.find("Registratore di nuovo connesso", lost == std::string::npos ? 0 : lost);
    EXPECT_NE(back, std::string::npos) << after;
    // For the record: the loss and the return as the log tells them, and what the register
    // took from the check it was away for on.
    for (const std::size_t at : {lost, back})
        if (at != std::string::npos) std::cout << after.substr(after.rfind('\n', at) + 1, after.find('\n', at) - after.rfind('\n', at) - 1) << "\n";
    const std::string taken = dir.read("sim.txt");
    std::istringstream lines(taken.substr(taken.find(gone) + 1));
    for (std::string line; std::getline(lines, line);) std::cout << line << "\n";
    // The link gave up no command the register refused or answered busy, but the check it
    // refused on every try (--refuse-at): the rest of the path was taken whole.
    const std::vector<std::string> givenUpOnTheWay = givenUp(taken);
    if (refusing) {
        ASSERT_EQ(givenUpOnTheWay.size(), 1u) << taken;
        const std::string& at = *(std::find(c.simulator.begin(), c.simulator.end(), "--refuse-at") + 1);
        const std::string command = at.substr(at.find(':') + 1, at.rfind(':') - at.find(':') - 1);
        EXPECT_EQ(givenUpOnTheWay.front().rfind(command + ", ", 0), 0u) << givenUpOnTheWay.front();
    } else {
        EXPECT_TRUE(givenUpOnTheWay.empty()) << ::testing::PrintToString(givenUpOnTheWay) << "\n" << taken;
    }
    // A spoiled answer beside the away while (--fault) strikes within the check the register
    // was away for, before the receipt's first command: that check fails the way it was meant to.
    if (std::find(c.simulator.begin(), c.simulator.end(), "--fault") != c.simulator.end() &&
        c.askedAtEachCheck.empty() && c.askedAtTheOpening.empty()) {
        const std::size_t from = taken.find(gone);
        const std::size_t struck = taken.find("\n-- --fault ", from);
        EXPECT_NE(struck, std::string::npos) << taken;
        EXPECT_LT(struck, taken.find("\n<- ", from)) << taken;
    }
    // The question left unanswered at the start went again only from the check the register
    // was away for on.
    const std::string& question = c.askedAtEachCheck.empty() ? c.askedAtTheOpening : c.askedAtEachCheck;
    if (!question.empty()) {
        const std::size_t from = taken.find(gone);
        EXPECT_LT(taken.find("\n-- --fault "), from) << taken;
        const auto asked = [&](const std::string& command) { return command.find(question) != std::string::npos; };
        const std::vector<std::pair<std::string, int>> before = runsTaken(taken.substr(0, from), ""),
                                                       after = runsTaken(taken.substr(from), "");
        EXPECT_EQ(std::count_if(before.begin(), before.end(), [&](const auto& run) { return asked(run.first); }), 1)
            << taken;
        ASSERT_GE(after.size(), 3u) << taken;
        if (!c.askedAtEachCheck.empty()) {
            // The check the register was away for (its own command above the away), its
            // question, then the receipt's own check and its question again: both checks at
            // their longest, before the receipt's opening, and the receipt waited for both.
            EXPECT_TRUE(asked(after[0].first)) << taken;
            EXPECT_EQ(after[1].first, before.back().first) << taken;
            EXPECT_TRUE(asked(after[2].first)) << taken;
            EXPECT_GE(waited, 2 * readmeCheckAtItsLongest(c.model) - 3) << taken;
        } else {
            // The receipt's own check after the one the register was away for (its command
            // above the away), the question at the receipt's opening, then the receipt: the
            // receipt waited for the failed check and three answers as late as --late says.
            EXPECT_EQ(after[0].first, before.back().first) << taken;
            EXPECT_TRUE(asked(after[1].first)) << taken;
            EXPECT_FALSE(asked(after[2].first)) << taken;
            const auto late = std::find(c.simulator.begin(), c.simulator.end(), "--late");
            ASSERT_NE(late, c.simulator.end());
            EXPECT_GE(waited, readmeCheckAtItsLongest(c.model) - 1 + 3 * std::stoi(*(late + 1)) / 1000.0) << taken;
        }
    }
    // A register asking for time while away (--ask-time) held the check to the link's cap:
    // the receipt, dropped as the check began, waited for all of it.
    if (asking) {
        EXPECT_NE(taken.find("\n-- asked for time ", taken.find(gone)), std::string::npos) << taken;
        EXPECT_GE(waited, readmeCheckAtItsLongest(c.model) - 1) << taken;
    }
}

const auto awayName = namedByModel<AwayForACheck>("_away");

// Model 27's check fails within a second, 15's within 9 (three tries of its 3-s window): a run
// takes 15 to 35 seconds.
INSTANTIATE_TEST_SUITE_P(
    AwayForACheck, TillLimitAwayForACheck,
    ::testing::Values(AwayForACheck{27, {"custom", "--model", "27", "--late", "700", "--away", "500:1009/:2"}},
                      AwayForACheck{15, {"olivetti-ela20", "--late", "2500", "--away", "8000:1300:2"}}),
    awayName);

// The others take from one minute to several, so they run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_AwayForACheck/*'). Each away
// while ends half a second to two seconds before the link gives the check up, after its last
// try began (on the Micrelec serial register it begins once the register took its --late
// time over the check: 30 of the link's 40 s from 8 s on).
INSTANTIATE_TEST_SUITE_P(
    DISABLED_AwayForACheck, TillLimitAwayForACheck,
    ::testing::Values(
        AwayForACheck{25, {"epson-serial", "--model", "25", "--late", "8000", "--away", "9000:1/074/:2"}},
        AwayForACheck{40, {"custom", "--model", "40", "--late", "4500", "--away", "5000:1009/:2"}},
        AwayForACheck{12, {"framed", "--model", "12", "--late", "4000", "--away", "4000:*2;+1;:2"}},
        AwayForACheck{13, {"framed", "--model", "13", "--late", "12000", "--away", "13500::2"}},
        AwayForACheck{5, {"framed", "--model", "5", "--late", "8000", "--away", "9000:1056:2"}},
        AwayForACheck{10, {"ditron-serial", "--model", "10", "--late", "9000", "--away", "10000:ENQ:2"}},
        AwayForACheck{39, {"ditron-stream", "--late", "3000", "--away", "4500:BATCHSTART:2"}},
        AwayForACheck{32, {"ditron-rest", "--late", "6000", "--away", "9000:/ecrwec/init:2"}},
        AwayForACheck{16, {"olivetti-rt", "--model", "16", "--late", "9000", "--away", "9500:1033:2"}},
        AwayForACheck{44, {"olivetti-rt", "--model", "44", "--late", "4500", "--away", "9500:1033:2"}},
        AwayForACheck{9, {"olivetti-ela16", "--late", "9000", "--away", "10000:1300:2"}},
        AwayForACheck{4, {"rch-keycode", "--model", "4", "--late", "1500", "--away", "5000:test:2"}},
        AwayForACheck{34, {"rch-printf", "--model", "34", "--late", "16000", "--away", "18000:=K:2"}},
        AwayForACheck{41, {"rch-printf-lan", "--late", "24000", "--away", "28000:=K:2"}},
        AwayForACheck{50, {"micrelec-serial", "--model", "50", "--late", "8000", "--away", "30000:?/:2"}},
        AwayForACheck{30, {"epson-web", "--late", "8000", "--away", "10000:command=\"1074\":2"}},
        AwayForACheck{2, {"sweda", "--model", "2", "--late", "24000", "--away", "28000:KRCL:2"}}),
    awayName);

// The RCH key-code registers' connection check failing at its longest: the register is away for
// the check's first two tries (--away 3000:test:2, from the first try of the first check once the
// server polls until a second after the second), sends its status on the third try as late as
// the rest (1.85 of the 2-second window, the last moment), and then never the EOT that ends it
// (--fault missing:ack:2: the ACK to that status is the second the server sends, the first being
// the start's check's), so that the link waits its three windows more for it and gives the check
// up about 11.85 seconds after it began. The receipt, dropped while that check waits, gets a check
// of its own and then prints on the longest way through each command, as in
// DISABLED_RefusedAndBusy. A run takes several minutes, so these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_LongestFailedCheck/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_LongestFailedCheck, TillLimitAwayForACheck,
    ::testing::Values(AwayForACheck{4, {"rch-keycode", "--model", "4", "--late", "1850", "--busy", "6", "--nak", "2",
                                        "--away", "3000:test:2", "--fault", "missing:ack:2"}},
                      AwayForACheck{18, {"rch-keycode", "--model", "18", "--late", "1850", "--busy", "6", "--nak",
                                         "2", "--away", "3000:test:2", "--fault", "missing:ack:2"}}),
    namedByModel<AwayForACheck>("_longest_failed_check"));

// The RCH PRINTF registers' connection check at its longest: a register that has not given its
// serial number since the server's start is asked for it at every check, after the check's own
// command. The register answers every command 19.4 of the link's 20 seconds late (29.1 of 30 on
// 41), leaves the serial number's question at the server's start unanswered (--fault
// missing:</?m), and is away from the connection check the server runs once it polls until just
// before the link gives it up (38 of its 40 seconds, 58 of 60 on 41), the receipt dropped while
// that check waits. The receipt then gets a check of its own, which asks for the serial number
// again, both answered as late, and prints, every command as late: the row's printing path with
// the check at its longest twice. A run takes several minutes, so these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_SilentSinceTheStart/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_SilentSinceTheStart, TillLimitAwayForACheck,
    ::testing::Values(AwayForACheck{22,
                                    {"rch-printf", "--model", "22", "--late", "19400", "--fault", "missing:</?m",
                                     "--away", "38000:=K:2"},
                                    "</?m"},
                      AwayForACheck{34,
                                    {"rch-printf", "--model", "34", "--late", "19400", "--fault", "missing:</?m",
                                     "--away", "38000:=K:2"},
                                    "</?m"},
                      AwayForACheck{41,
                                    {"rch-printf-lan", "--late", "29100", "--fault", "missing:</?m", "--away",
                                     "58000:=K:2"},
                                    "</?m"}),
    namedByModel<AwayForACheck>("_silent_since_the_start"));

// Model 30 asks the printer for its serial number at the start, and again at a receipt's
// opening for as long as it has not had it. The printer answers every request at the last
// moment, 9.7 of the 10 seconds of its TIMEOUT, and in a second case 10.6 of the 11 the link
// really waits (it gives a request up once 11 whole seconds have passed); it leaves the serial
// number's question at the server's start unanswered (--fault missing), and is away from the
// connection check the server runs once it polls until just before the link gives it up (10.5
// of its 11 seconds), the receipt dropped while that check waits. The receipt then gets a
// check of its own, asks for the serial number again at its opening and posts its document,
// each answered as late: the row's longest printing path. A run takes a minute and more, so
// these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_SerialNumberAtTheOpening/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_SerialNumberAtTheOpening, TillLimitAwayForACheck,
    ::testing::Values(AwayForACheck{30,
                                    {"epson-web", "--late", "9700", "--fault", "missing:command=\"3217\"", "--away",
                                     "10500:command=\"1074\":2"},
                                    {},
                                    "command=\"3217\""},
                      AwayForACheck{30,
                                    {"epson-web", "--late", "10600", "--fault", "missing:command=\"3217\"", "--away",
                                     "10500:command=\"1074\":2"},
                                    {},
                                    "command=\"3217\""}),
    [](const ::testing::TestParamInfo<AwayForACheck>& info) {
        // Named by how late the printer answers.
        const std::vector<std::string>& args = info.param.simulator;
        const auto late = std::find(args.begin(), args.end(), "--late");
        return "model" + std::to_string(info.param.model) + "_serial_number_at_the_opening_late" + *(late + 1);
    });

// Model 30's first receipt on a printer that has not given its serial number since the start
// (--fault missing on the start's question) and freezes just before the receipt: the opening
// asks for the serial number again and the close posts the document, each waiting the link's
// whole 11 seconds, and the receipt fails, RESULT= 1, within the row's limit. About a minute;
// run only when asked for (--gtest_also_run_disabled_tests
// --gtest_filter='DISABLED_FrozenWithoutItsSerialNumber/*').
INSTANTIATE_TEST_SUITE_P(DISABLED_FrozenWithoutItsSerialNumber, TillLimit,
                         ::testing::Values(Case{30, {"epson-web", "--fault", "missing:command=\"3217\""}, true}),
                         namedByModel<Case>("_frozen_without_its_serial_number"));

// The serial Micrelec registers' connection check failing at its longest, then the whole
// longest path: the register answers as usual until the connection check the server runs once
// it polls, refuses that check's command on all four of the link's tries (--refuse-at
// 4:?/:2; the first "?/" is the start's check), each refusal's status busy and each ACK and
// reply 9.7 of the link's 10 seconds late (the first try's ACK excepted, which goes before the
// register knows the command), and the receipt is dropped while that check goes on. The check
// fails; the receipt's own check and then each of its commands are refused on their first
// three tries and answered busy until their busy spell ends, every ENQ acknowledged and every
// frame answered as late, the last busy answer 9.7 seconds after the first (on 26 too, where
// DISABLED_LongestAtTheLastMoment takes 9.5), on 26 each ready test's first "a/" not ready,
// and every reply to the closure's number holding none. About twenty-five minutes on 50 and
// over half an hour on 26
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_LongestRefusedCheck/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_LongestRefusedCheck, TillLimitAwayForACheck,
    ::testing::Values(AwayForACheck{50, {"micrelec-serial", "--model", "50", "--late-ack", "9700", "--busy", "9700",
                                         "--refuse", "3", "--closure-number", "none", "--refuse-at", "4:?/:2"}},
                      AwayForACheck{26, {"micrelec-serial", "--model", "26", "--late-ack", "9700", "--busy", "9700",
                                         "--refuse", "3", "--not-ready", "1", "--closure-number", "none",
                                         "--refuse-at", "4:?/:2"}}),
    namedByModel<AwayForACheck>("_longest_refused_check"));

// The same with that connection check failing at its very longest: the register answers as
// usual until the second check the server runs once it polls (the third "?/"), holds the ACK to
// that check's first ENQ 9.7 of the link's 10 seconds (--refuse-at-busy; the ACK goes before the
// register knows the command, so it is held for the first ENQ after the check before it), then
// answers the check busy until just before the link's ten seconds of asking again end (9.7
// seconds after its first busy answer on 50, 9.5 on 26, as DISABLED_LongestAtTheLastMoment
// takes them), every busy answer as late as the link takes it, and only then refuses it on all
// four of the link's tries, each ACK and refusal as late. The receipt, dropped as that ENQ
// comes, then goes the way of DISABLED_LongestRefusedCheck, its own check first. About 25
// minutes on 50 and 32 on 26
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_RefusedCheckAtItsVeryLongest/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_RefusedCheckAtItsVeryLongest, TillLimitAwayForACheck,
    ::testing::Values(AwayForACheck{50, {"micrelec-serial", "--model", "50", "--late-ack", "9700", "--busy", "9700",
                                         "--refuse", "3", "--closure-number", "none", "--refuse-at", "4:?/:3",
                                         "--refuse-at-busy", "9700"}},
                      AwayForACheck{26, {"micrelec-serial", "--model", "26", "--late-ack", "9700", "--busy", "9500",
                                         "--refuse", "3", "--not-ready", "1", "--closure-number", "none",
                                         "--refuse-at", "4:?/:3", "--refuse-at-busy", "9500"}}),
    namedByModel<AwayForACheck>("_refused_check_at_its_very_longest"));

// A line that fails on a register still answering: the Sweda register answers every message
// at the last moment of the link's 30-s wait on a loaded machine (29.1 s), the refusal of the
// payment (an error line) too, which the link clears with a message of its own, answered as
// late, before the receipt fails there. Its answer, RESULT= 1, must come within the row's
// limit. A run takes two to three minutes, so it runs
// only when asked for (--gtest_also_run_disabled_tests --gtest_filter='TillLimitFailedLine.*').
TEST(TillLimitFailedLine, DISABLED_ARefusedPaymentIsClearedAndAnsweredWithinTheModelsLimit) {
    const int limit = readmeLimit(2);
    ASSERT_GT(limit, 0) << "no row names model 2";
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    q2::test::SimulatorProcess sim(QUILMERA2_SIM_BINARY,
                                   {"sweda", "--model", "2", "--late", "29100", "--fault", "refuse:KXT1"},
                                   dir.file("sim.txt"));
    ASSERT_TRUE(loggedOnTheSimulator(dir)) << "the simulator did not start";
    q2::test::ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 300s)) << dir.read("stdout.txt");

    q2::test::drop(dir, kReceipt);
    const auto dropped = Steady::now();
    const bool answered = q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); },
                                              std::chrono::seconds(limit));
    const double waited = std::chrono::duration<double>(Steady::now() - dropped).count();
    ASSERT_TRUE(answered) << "no result within the limit of " << limit << " s\n" << dir.read("sim.txt");
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(dir.read("exchange/RESULT1.RES").find("RESULT= 1"), std::string::npos) << dir.read("exchange/RESULT1.RES");
    // The refused payment, then the clear the link sent of its own.
    const std::string said = dir.read("sim.txt");
    const std::size_t payment = said.find("\n<- KXT1");
    ASSERT_NE(payment, std::string::npos) << said;
    EXPECT_NE(said.find("\n<- KRCL", payment), std::string::npos) << said;
    std::cout << "model 2, payment refused: " << waited << " s of " << limit << "; load average " << loadAverage()
              << "\n"
              << dir.read("exchange/RESULT1.RES") << said.substr(payment + 1) << "\n";
}

// The check at its longest, failed: the register asks for time over the connection check the
// server runs once it polls (--away with --ask-time: an XOFF most of each wait of the link, 9
// of its 10 s, 4 of 5 on 36, 9 of 11 on 9, 2.5 of the 3-s window on 15) until a second and a
// half before the link's cap on that command (300 s on 16 and 44, 150 on 36, 110 on 9, 90 on
// 15), and answers it not at all, so that the link gives the check up at its cap; the receipt
// is dropped while that check waits. The register then answers again, every command as late
// as the away runs above: the receipt's own check, then its lines, within the row's limit,
// which counts the check at its longest twice. A run takes from two minutes to six or more,
// so these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_AskingForTimeOverACheck/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_AskingForTimeOverACheck, TillLimitAwayForACheck,
    ::testing::Values(
        AwayForACheck{9, {"olivetti-ela16", "--late", "9000", "--ask-time", "9000", "--away", "108500:1300:2"}},
        AwayForACheck{15, {"olivetti-ela20", "--late", "2500", "--ask-time", "2500", "--away", "88500:1300:2"}},
        AwayForACheck{36, {"olivetti-rt", "--model", "36", "--late", "4500", "--ask-time", "4000", "--away", "148500:1033:2"}},
        AwayForACheck{16, {"olivetti-rt", "--model", "16", "--late", "9000", "--ask-time", "9000", "--away", "298500:1033:2"}},
        AwayForACheck{44, {"olivetti-rt", "--model", "44", "--late", "4500", "--ask-time", "9000", "--away", "298500:1033:2"}}),
    namedByModel<AwayForACheck>("_asking_for_time_away"));

// The same, the register asking for time on every other command too, from the server's first
// connection check on, as long as its link lets it, and answering a few seconds before the
// link's cap (295 of 300 s on 16 and 44, 145 of 150 on 36, 105 of 110 on 9, 85 of 90 on 15, as
// DISABLED_AskingForTime above): the receipt's own check takes as long, and so does each of its
// commands, the longest path the rule counts. A run takes from ten minutes to most of an hour
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_AskingForTimeOverEveryCheck/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_AskingForTimeOverEveryCheck, TillLimitAwayForACheck,
    ::testing::Values(
        AwayForACheck{9, {"olivetti-ela16", "--late", "105000:1300", "--ask-time", "9000", "--away", "108500:1300:2"}},
        AwayForACheck{15, {"olivetti-ela20", "--late", "85000:1300", "--ask-time", "2500", "--away", "88500:1300:2"}},
        AwayForACheck{36,
                      {"olivetti-rt", "--model", "36", "--late", "145000:1033", "--ask-time", "4000", "--away", "148500:1033:2"}},
        AwayForACheck{16,
                      {"olivetti-rt", "--model", "16", "--late", "295000:1033", "--ask-time", "9000", "--away", "298500:1033:2"}},
        AwayForACheck{44,
                      {"olivetti-rt", "--model", "44", "--late", "295000:1033", "--ask-time", "9000", "--away", "298500:1033:2"}}),
    namedByModel<AwayForACheck>("_asking_for_time_throughout"));

// The links that send a refused frame again, each command refused on every send but the last
// and every answer at the last moment its wait still takes it on a loaded machine (the wait's
// end less 3 %, or 0.3 s where that is more; a tenth of a second of the 1-s wait on 27), each
// NAK too, the receipt dropped just after a connection check began, so that it waits for that
// check's refused sends too (model 8 runs no check). The Custom printers: 27 refuses three of
// its four sends, each NAK 0.9 of the link's 1-second wait late (a refused try lasts its whole
// wait); 20 three, the NAKs, the acknowledgement and the reply each 5.7 of the link's 6
// seconds late (--late-ack: the reply in a wait of its own after the acknowledgement's). The
// serial Epson printers as 20, 9.7 of 10 s a wait, three NAKs (MAXRETRY). Model 40 sends each
// reply unreadable three times, so the link asks for it again each time, every answer 5.5 of
// 6 s late (at 5.7 one run of two at load average 25 missed a wait: the link reads the line
// between pauses of its own; with --late-ack the reply asked for again would come twice that
// after the NAK, past the link's wait). Model 12 refuses four of its five tries, 4.7 of 5 s a try; model 17
// three of its four, 10.67 of 11 s; the SFERA register one, 4.7 of 5 s (a NAK takes two of
// its three tries). Each receipt must still print within its row's limit. A run takes minutes
// (46, the longest, about nine), so these run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_RefusedFrames/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_RefusedFrames, TillLimit,
    ::testing::Values(Case{27, {"custom", "--model", "27", "--late", "900", "--nak", "3"}, false, 0, {}, "1009"},
                      Case{20, {"custom", "--model", "20", "--late-ack", "5700", "--nak", "3"}, false, 0, {}, "1009"},
                      Case{25, {"epson-serial", "--model", "25", "--late-ack", "9700", "--nak", "3"}, false, 0, {}, "1/074/"},
                      Case{46, {"epson-serial", "--model", "46", "--late-ack", "9700", "--nak", "3"}, false, 0, {}, "1/074/"},
                      Case{40, {"custom", "--model", "40", "--late", "5500", "--unreadable", "3"}, false, 0, {}, "1009"},
                      Case{12, {"framed", "--model", "12", "--late", "4700", "--nak", "4"}, false, 0, {}, "*2;+1;"},
                      Case{17, {"ditron-serial", "--model", "17", "--late", "10670", "--nak", "3"}, false, 0, {}, "S:"},
                      Case{8, {"sfera", "--late", "4700", "--nak", "1"}}),
    namedByModel<Case>("_refused_frames"));

// The Ditron network registers and the maker's service down their rows' longest paths, every
// answer at the last moment the link still takes it on a loaded machine, its wait's end less
// 0.3 seconds. Model 32's register answers each session's opening busy, at once, until 1.7 of
// the 2 seconds its link asks again have passed (--busy 1700), then takes the last asking 9.7 of
// its 10-second wait late, and every request after it as late (--late 9700), from the server's
// start on; the receipt is dropped just after a connection check began, so that it waits for
// that check's three requests too. Model 39's register answers every line of a batch 4.8 of
// the 5.1 seconds its link waits for it (the pause of 0.1 s before each reply and DITRONTIMEOUT,
// 5) late, the receipt dropped just after a check's batch began. Model 31's service takes every
// command file 29.7 of DITRONTIMEOUT's 30 seconds late and writes each answer file 5.7 seconds
// after the take, 0.3 before the link's wait for it ends (the second it waits after a take and
// DOWNLOAD_TIMEOUT, 5); the receipt is dropped once the server polls, before its next check
// (the service shows a command file only once it has taken it, at the end of its wait). Each
// receipt must still print within its row's limit. A run takes two to three minutes, so these
// run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_AtTheLastMoment/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_AtTheLastMoment, TillLimit,
    ::testing::Values(Case{32, {"ditron-rest", "--late", "9700", "--busy", "1700"}, false, 0, {}, "POST /ecrwec/init"},
                      Case{39, {"ditron-stream", "--late", "4800"}, false, 0, {}, "BATCHSTART"},
                      Case{31, {"ditron-file", "--late", "29700", "--answer-late", "5700"}}),
    namedByModel<Case>("_at_the_last_moment"));

// Model 32 down the whole longest path its row counts, at the last moment, the download of the
// answer file included: as in DISABLED_AtTheLastMoment, every session's opening answered busy
// until 1.7 of the 2 seconds its link asks again, then every request 9.7 of its 10-second wait
// late, the receipt dropped just after a connection check began; and the answer file the close
// asks for (LASTSCO1.txt) written 4.7 seconds after its first GET, 0.3 before the link's
// DOWNLOAD_TIMEOUT (5) from that GET ends. Each GET before then is answered 404 at once, so the
// link asks again every 2 seconds and once more at the end of its 5, and that last GET takes
// the file 9.7 of its 10 seconds late. A run takes two to three minutes, so it runs only when
// asked for (--gtest_also_run_disabled_tests --gtest_filter='DISABLED_LongestDownload/*').
INSTANTIATE_TEST_SUITE_P(
    DISABLED_LongestDownload, TillLimit,
    ::testing::Values(Case{32, {"ditron-rest", "--late", "9700", "--busy", "1700", "--answer-late", "4700"},
                           false, 0, {}, "POST /ecrwec/init"}),
    namedByModel<Case>("_answer_file_at_the_last_moment"));

}  // namespace

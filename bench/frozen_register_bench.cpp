// How long a register that freezes just before a receipt keeps that receipt waiting, and how
// long a receipt takes on a register that answers, by the wall clock, through the real
// headless binary (default keys, INTERVAL 500 ms, in silent mode) and the register's
// simulator (quilmera2-sim) stopped with SIGSTOP: its serial line or its sockets stay open
// and nothing answers. The time runs from the receipt (one sale paid in cash) standing
// complete under its name to its result file, the receipt coming half an interval after the
// server's look. "first" is the first receipt after the server started; "later" follows a
// receipt the register printed. Each frozen receipt has a simulator and a server of its
// own, so no half-done receipt of the frozen register carries over; on a register that
// answers one server takes every receipt of the benchmark. BM_RestartedRegister times the
// first receipt after the register was switched off and on (SIGUSR1 to the simulator), on
// models 7 and 14, beside the same receipt on the register that answers as usual.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::string kReceipt = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kPrinted = "N\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n";

// What follows `label` on the simulator's line that holds it, once it has said it.
std::string saidAfter(const q2::test::TempDir& dir, const std::string& label) {
    std::string found;
    q2::test::waitUntil(
        [&] {
            if (!dir.exists("sim.txt")) return false;
            found = q2::test::afterLabel(dir.read("sim.txt"), label);
            return !found.empty();
        },
        10s);
    return found;
}

// The server's look at the exchange folder, every INTERVAL ms (its default).
constexpr int kIntervalMs = 500;

// Looks at `done` every millisecond until it holds: when it came to hold, or nothing after
// `limit`.
std::optional<Steady::time_point> seenAt(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Steady::now() + limit;
    for (;;) {
        if (done()) return Steady::now();
        if (Steady::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(1ms);
    }
}

// A till's receipt comes at any point of the interval between two looks; each receipt here
// comes half an interval after a look (the server's first one, or the one that removed the
// receipt before it), so that every figure holds the mean wait for the look and no run
// depends on where its receipts fell.
void waitHalfAnInterval(Steady::time_point look) {
    auto at = look + std::chrono::milliseconds(kIntervalMs / 2);
    while (at < Steady::now()) at += std::chrono::milliseconds(kIntervalMs);
    std::this_thread::sleep_until(at);
}

// The simulator and the server on it, in a folder of their own; `error` says what failed.
class Register {
public:
    explicit Register(const std::vector<std::string>& simArgs) {
        for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir_.file(d));
        std::vector<std::string> args = simArgs;
        if (args.front() == "ditron-file") args.insert(args.end(), {"--dir", dir_.file("prog")});
        sim_ = std::make_unique<q2::test::SimulatorProcess>(QUILMERA2_SIM_BINARY, args, dir_.file("sim.txt"));
        const std::string settings = saidAfter(dir_, "settings store, [CONFIG]: ");
        if (settings.empty()) {
            error = "the simulator did not start";
            return;
        }
        // A register on a serial line names its port on the line before (the network ones none).
        const std::string ports = q2::test::afterLabel(dir_.read("sim.txt"), "QUILMERA2.INI: [PORTS] ");
        std::string store = "[CONFIG]\r\nID=1\r\nPATH=" + dir_.file("exchange") + "\r\nLOG=N\r\n" + q2::test::iniLines(settings);
        if (settings.find("COMPORT=") == std::string::npos) store += "COMPORT=3\r\n";
        dir_.write("config/QUILMERA2/settings.ini", store);
        dir_.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nSILENT=1\r\n[PORTS]\r\n" + q2::test::iniLines(ports));
        server_ = std::make_unique<q2::test::ServerProcess>(QUILMERA2_BINARY, dir_);
        look_ = seenAt(
            [&] {
                return dir_.exists("stdout.txt") &&
                       dir_.read("stdout.txt").find("attesa scontrino...") != std::string::npos;
            },
            120s);
        if (!look_) error = "the server did not start polling";
    }

    // Prints `receipt` and takes its result: the register answered it with RESULT= 0.
    bool print(const std::string& receipt) {
        std::string result;
        if (timed(receipt, false, result) < 0) return false;
        if (result.find("RESULT= 0") != std::string::npos) return true;
        error = "the register did not print the first receipt";
        return false;
    }

    // Drops `receipt` half an interval after the last look, the register frozen first when
    // `freeze`: the seconds from the receipt standing complete to its result, whose text goes
    // to `result`; negative when none came (`error` says so). The till then takes the result.
    // With `restart` the register is switched off and on just before the receipt comes.
    double timed(const std::string& receipt, bool freeze, std::string& result, bool restart = false) {
        const std::string name = dir_.file("exchange/SCONTR1.TXT");
        const std::string answer = dir_.file("exchange/RESULT1.RES");
        waitHalfAnInterval(*look_);
        if (freeze) sim_->freeze();
        if (restart) sim_->restart();
        dir_.write("exchange/SCONTR1.TXT.tmp", receipt);
        std::filesystem::rename(dir_.file("exchange/SCONTR1.TXT.tmp"), name);
        const auto start = Steady::now();
        const auto answered = seenAt([&] { return std::filesystem::exists(answer); }, 300s);
        sim_->thaw();
        if (!answered) {
            error = "no result within 300 s";
            return -1;
        }
        result = dir_.read("exchange/RESULT1.RES");
        // The till takes the result; the server removes the receipt at its next look.
        std::filesystem::remove(answer);
        look_ = seenAt([&] { return !std::filesystem::exists(name); }, 30s);
        if (!look_) look_ = Steady::now();
        return std::chrono::duration<double>(*answered - start).count();
    }

    std::string error;

private:
    q2::test::TempDir dir_;
    std::unique_ptr<q2::test::SimulatorProcess> sim_;
    std::unique_ptr<q2::test::ServerProcess> server_;
    std::optional<Steady::time_point> look_;
};

// The receipts of one benchmark: each iteration starts a simulator and a server of its own
// when the register freezes (its half-done receipt must not carry over), and one server
// times every iteration's receipt when it answers.
void timeReceipts(benchmark::State& state, const std::vector<std::string>& simArgs, bool printedFirst, bool freeze,
                  bool restart = false) {
    double most = 0, least = 1e9;
    std::string message;
    std::unique_ptr<Register> reg;
    for (auto _ : state) {
        if (!reg || freeze) {
            reg.reset();
            reg = std::make_unique<Register>(simArgs);
            if (reg->error.empty() && printedFirst) reg->print(kPrinted);
            if (!reg->error.empty()) {
                state.SkipWithError(reg->error.c_str());
                return;
            }
        }
        const double seconds = reg->timed(kReceipt, freeze, message, restart);
        if (seconds < 0) {
            state.SkipWithError(reg->error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        most = std::max(most, seconds);
        least = std::min(least, seconds);
    }
    state.counters["min_s"] = least;
    state.counters["max_s"] = most;
    state.counters["failed"] = message.find("RESULT= 1") != std::string::npos;
    const std::size_t msg = message.find("MSG=");
    if (msg != std::string::npos) state.SetLabel(message.substr(msg, message.find_first_of("\r\n", msg) - msg));
}

void BM_FrozenRegister(benchmark::State& state, std::vector<std::string> simArgs, bool printedFirst) {
    timeReceipts(state, simArgs, printedFirst, true);
}

// One receipt each: the time is the link's time-outs and the look, the same from run to run.
#define FROZEN(name, ...)                                                                                          \
    BENCHMARK_CAPTURE(BM_FrozenRegister, name##_first, std::vector<std::string>{__VA_ARGS__}, false)             \
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);                                                \
    BENCHMARK_CAPTURE(BM_FrozenRegister, name##_later, std::vector<std::string>{__VA_ARGS__}, true)              \
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)

// A serial line, two TCP links, an HTTP service and the file service.
FROZEN(model46_serial, "epson-serial", "--model", "46");
FROZEN(model45_tcp, "micrelec-tcp", "--model", "45");
FROZEN(model27_tcp, "custom", "--model", "27");
FROZEN(model40_serial, "custom", "--model", "40");
FROZEN(model39_tcp, "ditron-stream");
FROZEN(model30_http, "epson-web");
FROZEN(model32_http, "ditron-rest");
FROZEN(model31_file, "ditron-file");

// The same receipt on a register that answers: what a till waits for every receipt, after one
// the register printed, the look at the folder (up to one INTERVAL) included. Each simulator
// with the models it stands for (none: it takes no --model).
const struct {
    const char* simulator;
    std::vector<int> models;
} kAnswering[] = {
    {"ditron-serial", {1, 10, 17, 29}}, {"sweda", {2, 11, 21, 24}},  {"sarema", {3, 19, 33}},
    {"rch-keycode", {4, 18}},           {"framed", {5, 7, 12, 13, 14, 23}}, {"sfera", {}},
    {"olivetti-ela16", {}},             {"olivetti-ela20", {}},      {"olivetti-rt", {16, 35, 36, 43, 44}},
    {"custom", {20, 27, 40}},           {"rch-printf", {22, 34}},    {"rch-printf-lan", {}},
    {"epson-serial", {25, 46}},         {"epson-web", {}},           {"micrelec-serial", {26, 50}},
    {"micrelec-tcp", {45, 47, 49}},     {"ditron-file", {}},         {"ditron-rest", {}},
    {"ditron-stream", {}},
};

void BM_AnsweringRegister(benchmark::State& state, std::vector<std::string> simArgs) {
    timeReceipts(state, simArgs, true, false);
}

bool registerAnswering() {
    for (const auto& s : kAnswering) {
        std::vector<std::vector<std::string>> runs;
        for (const int m : s.models) runs.push_back({s.simulator, "--model", std::to_string(m)});
        if (runs.empty()) runs.push_back({s.simulator});
        for (const auto& args : runs) {
            const std::string name = "BM_AnsweringRegister/" + args.front() + (args.size() > 1 ? "/model" + args.back() : "");
            benchmark::RegisterBenchmark(name.c_str(), BM_AnsweringRegister, args)
                ->Iterations(2)
                ->UseManualTime()
                ->Unit(benchmark::kSecond);
        }
    }
    return true;
}
const bool kAnsweringRegistered = registerAnswering();

// The first receipt after the register was switched off and on: its first message carries the
// number of its last message before, and comes again at every ENQ until a frame answers it.
// Beside BM_AnsweringRegister/framed/model7 and model14, the same receipt on a register that
// answers as usual; the difference is what the restart costs the receipt's first line.
void BM_RestartedRegister(benchmark::State& state, std::vector<std::string> simArgs) {
    timeReceipts(state, simArgs, true, false, true);
}
BENCHMARK_CAPTURE(BM_RestartedRegister, model7, std::vector<std::string>{"framed", "--model", "7"})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RestartedRegister, model14, std::vector<std::string>{"framed", "--model", "14"})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

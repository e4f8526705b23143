// How long a register that freezes just before a receipt keeps that receipt waiting, and how
// long a receipt takes on a register that answers, by the wall clock, through the real headless binary (default keys, INTERVAL 500 ms, in silent
// mode) and the register's simulator (quilmera2-sim) stopped with SIGSTOP: its serial line
// or its sockets stay open and nothing answers. The time runs from the receipt (one sale
// paid in cash) standing complete under its name to its result file. "first" is the first
// receipt after the server started; "later" follows a receipt the register printed. Each
// run starts a simulator and a server of its own, so no half-done receipt of the frozen
// register carries over.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

const std::string kReceipt = "N\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";
const std::string kPrinted = "N\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n";

// quilmera2-sim with its output in a file; SIGSTOP freezes the register it simulates.
class Simulator {
public:
    Simulator(std::vector<std::string> args, const std::string& output) {
        args.insert(args.begin(), QUILMERA2_SIM_BINARY);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Simulator() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    void freeze() { ::kill(pid_, SIGSTOP); }
    void thaw() { ::kill(pid_, SIGCONT); }

private:
    pid_t pid_ = -1;
};

// What follows `label` on the simulator's line that holds it, once it has said it.
std::string saidAfter(const q2::test::TempDir& dir, const std::string& label) {
    std::string found;
    q2::test::waitUntil(
        [&] {
            if (!dir.exists("sim.txt")) return false;
            std::istringstream lines(dir.read("sim.txt"));
            for (std::string line; std::getline(lines, line);) {
                const std::size_t at = line.find(label);
                if (at == std::string::npos) continue;
                found = line.substr(at + label.size());
                return true;
            }
            return false;
        },
        10s);
    return found;
}

// "KEY=value KEY=value" as lines of an INI section.
std::string asLines(const std::string& words) {
    std::istringstream in(words);
    std::string out;
    for (std::string word; in >> word;) out += word + "\r\n";
    return out;
}

// The server's look at the exchange folder, every INTERVAL ms (its default).
constexpr int kIntervalMs = 500;

// A whole number of milliseconds from 0 up to, not including, `limit`.
int randomWithin(int limit) {
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, limit - 1)(engine);
}

bool waitFor(const std::string& path, std::chrono::milliseconds limit) {
    return q2::test::waitUntil([&] { return std::filesystem::exists(path); }, limit);
}

// Starts the simulator and the server on it; with `printedFirst`, one receipt is printed
// before the register freezes (or, with `freeze` false, goes on answering). The seconds from
// the receipt to its result, or a negative value with `error` set.
double timedReceipt(const std::vector<std::string>& simArgs, bool printedFirst, bool freeze, std::string& error,
                    std::string& message) {
    q2::test::TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    std::vector<std::string> args = simArgs;
    if (args.front() == "ditron-file") args.insert(args.end(), {"--dir", dir.file("prog")});
    Simulator sim(args, dir.file("sim.txt"));
    const std::string settings = saidAfter(dir, "settings store, [CONFIG]: ");
    if (settings.empty()) {
        error = "the simulator did not start";
        return -1;
    }
    const std::string ports = saidAfter(dir, "QUILMERA2.INI: [PORTS] ");
    std::string store = "[CONFIG]\r\nID=1\r\nPATH=" + dir.file("exchange") + "\r\nLOG=N\r\n" + asLines(settings);
    if (settings.find("COMPORT=") == std::string::npos) store += "COMPORT=3\r\n";
    dir.write("config/QUILMERA2/settings.ini", store);
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nSILENT=1\r\n[PORTS]\r\n" + asLines(ports));
    q2::test::ServerProcess server(QUILMERA2_BINARY, dir);
    if (!q2::test::waitPolling(dir, 120s)) {
        error = "the server did not start polling";
        return -1;
    }
    const std::string receipt = dir.file("exchange/SCONTR1.TXT");
    const std::string result = dir.file("exchange/RESULT1.RES");
    if (printedFirst) {
        dir.write("exchange/SCONTR1.TXT", kPrinted);
        if (!waitFor(result, 120s) || dir.read("exchange/RESULT1.RES").find("RESULT= 0") == std::string::npos) {
            error = "the register did not print the first receipt";
            return -1;
        }
        std::filesystem::remove(result);
        q2::test::waitUntil([&] { return !std::filesystem::exists(receipt); }, 30s);
    }
    // The receipt comes at a random point of the folder's look interval (INTERVAL, 500 ms),
    // as a till's would, so that no figure carries one phase of the server's timer.
    std::this_thread::sleep_for(std::chrono::milliseconds(randomWithin(kIntervalMs)));
    if (freeze) sim.freeze();
    dir.write("exchange/SCONTR1.TXT.tmp", kReceipt);
    std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), receipt);
    const auto start = Steady::now();
    while (!std::filesystem::exists(result) && Steady::now() - start < 300s) std::this_thread::sleep_for(2ms);
    const std::chrono::duration<double> waited = Steady::now() - start;
    sim.thaw();
    if (!std::filesystem::exists(result)) {
        error = "no result within 300 s";
        return -1;
    }
    message = dir.read("exchange/RESULT1.RES");
    return waited.count();
}

void timeReceipts(benchmark::State& state, const std::vector<std::string>& simArgs, bool printedFirst, bool freeze) {
    double most = 0, least = 1e9;
    std::string message;
    for (auto _ : state) {
        std::string error;
        const double seconds = timedReceipt(simArgs, printedFirst, freeze, error, message);
        if (seconds < 0) {
            state.SkipWithError(error.c_str());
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

#define FROZEN(name, iterations, ...)                                                                              \
    BENCHMARK_CAPTURE(BM_FrozenRegister, name##_first, std::vector<std::string>{__VA_ARGS__}, false)             \
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);                                                \
    BENCHMARK_CAPTURE(BM_FrozenRegister, name##_later, std::vector<std::string>{__VA_ARGS__}, true)              \
        ->Iterations(iterations)->UseManualTime()->Unit(benchmark::kSecond)

// A serial line, two TCP links, an HTTP service and the file service.
FROZEN(model46_serial, 3, "epson-serial", "--model", "46");
FROZEN(model45_tcp, 3, "micrelec-tcp", "--model", "45");
FROZEN(model27_tcp, 3, "custom", "--model", "27");
FROZEN(model40_serial, 2, "custom", "--model", "40");
FROZEN(model39_tcp, 2, "ditron-stream");
FROZEN(model30_http, 2, "epson-web");
FROZEN(model32_http, 2, "ditron-rest");
FROZEN(model31_file, 1, "ditron-file");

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

}  // namespace

// How soon a receipt is answered through the real headless binary (test register, INTERVAL
// 500 ms) when the till writes it as the server's own user and when it writes it as another
// user of the group that shares the exchange folder: the server gets no lease on another
// user's file, and only the folder watch tells it that the till is done. The time is from the
// receipt standing complete under its name to the result file; the goal is another user's
// receipt answered within one poll interval of the owner's. Run as the superuser, the server
// and the till run as two users of their own; otherwise only the owner's case runs.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/accounts.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr int kIntervalMs = 500;
const std::string kReceipt = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";

// One server for every case of the run.
class SharedFolder {
public:
    static SharedFolder& get() {
        static SharedFolder folder;
        return folder;
    }
    const std::string& error() const { return error_; }
    // The till's user: the server's own, or the other one (none without the superuser).
    std::optional<q2::test::Account> till(bool otherUser) const {
        if (!accounts_) return otherUser ? std::nullopt : std::optional<q2::test::Account>(mine());
        return otherUser ? accounts_->till : accounts_->server;
    }
    const std::string& why() const { return why_; }
    const q2::test::TempDir& dir() const { return dir_; }

private:
    SharedFolder() {
        accounts_ = q2::test::twoAccounts(&why_);
        for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir_.file(d));
        dir_.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=0\r\nCOMPORT=0\r\nID=1\r\nPATH=" +
                                                        dir_.file("exchange") + "\r\nLOG=N\r\n");
        dir_.write("prog/QUILMERA2.INI",
                   "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=" + std::to_string(kIntervalMs) + "\r\n");
        q2::test::ServerOptions options;
        if (accounts_) {
            ::chmod(dir_.path().c_str(), 0755);
            q2::test::giveTo(dir_.file("prog"), accounts_->server, 0755);
            q2::test::giveTo(dir_.file("config"), accounts_->server, 0755);
            q2::test::giveTo(dir_.file("exchange"), accounts_->server, 02770);
            options.account = accounts_->server;
        }
        server_ = std::make_unique<q2::test::ServerProcess>(QUILMERA2_BINARY, dir_, std::vector<std::string>{},
                                                            options);
        if (!q2::test::waitPolling(dir_, 60s)) error_ = "the server did not start polling";
    }
    static q2::test::Account mine() { return {::getuid(), ::getgid()}; }

    q2::test::TempDir dir_;
    std::optional<q2::test::TwoAccounts> accounts_;
    std::string why_;
    std::unique_ptr<q2::test::ServerProcess> server_;
    std::string error_;
};

void BM_ReceiptAnswered(benchmark::State& state, bool otherUser, bool renamed) {
    SharedFolder& shared = SharedFolder::get();
    if (!shared.error().empty()) {
        state.SkipWithError(shared.error().c_str());
        return;
    }
    const auto till = shared.till(otherUser);
    if (!till) {
        state.SkipWithError(shared.why().c_str());
        return;
    }
    const q2::test::TempDir& dir = shared.dir();
    const std::string receipt = dir.file("exchange/SCONTR1.TXT");
    const std::string result = dir.file("exchange/RESULT1.RES");
    auto exists = [](const std::string& path) { return std::filesystem::exists(path); };
    std::vector<double> samples;
    for (auto _ : state) {
        const bool written = q2::test::runAs(*till, [&] {
            if (renamed) {
                dir.write("exchange/SCONTR1.TXT.tmp", kReceipt);
                std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), receipt);
            } else {
                dir.write("exchange/SCONTR1.TXT", kReceipt);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        if (!written) {
            state.SkipWithError("the till could not write its receipt");
            break;
        }
        while (!exists(result) && std::chrono::steady_clock::now() - start < 30s) std::this_thread::sleep_for(1ms);
        const std::chrono::duration<double> answered = std::chrono::steady_clock::now() - start;
        if (!exists(result)) {
            state.SkipWithError("no result within 30 s");
            break;
        }
        state.SetIterationTime(answered.count());
        samples.push_back(answered.count() * 1e3);
        // The till takes the result; the server then removes the receipt.
        q2::test::runAs(*till, [&] { std::filesystem::remove(result); });
        if (!q2::test::waitUntil([&] { return !exists(receipt); }, 30s)) {
            state.SkipWithError("the receipt was not removed");
            break;
        }
    }
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["max_ms"] = samples.back();
    state.counters["interval_ms"] = kIntervalMs;
}
// Owner first: the figures to compare stand one under the other.
BENCHMARK_CAPTURE(BM_ReceiptAnswered, owner_renamed, false, true)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReceiptAnswered, other_user_renamed, true, true)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReceiptAnswered, owner_written_in_place, false, false)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReceiptAnswered, other_user_written_in_place, true, false)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

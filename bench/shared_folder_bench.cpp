// How soon a receipt is answered through the real headless binary (test register, INTERVAL
// 500 ms) when the till writes it as the server's own user and when it writes it as another
// user of the group that shares the exchange folder, the two side by side in one run: each
// iteration drops one receipt of each. A server without CAP_LEASE gets a lease only on its own
// user's files and learns from its watch of the folder that another user's till is done; one
// that holds CAP_LEASE (as the README's systemd unit grants it) gets a lease on every file.
// The time is from the receipt standing complete under its name to the result file; the goal
// is another user's receipt answered within one poll interval of the owner's. Run as the
// superuser, the server and the till run as two users of their own; otherwise only the
// owner's receipts run, on a server without CAP_LEASE.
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

// One server for every case of the run that asks for it: with CAP_LEASE or without.
class SharedFolder {
public:
    static SharedFolder& get(bool lease) {
        if (lease) {
            static SharedFolder with(true);
            return with;
        }
        static SharedFolder without(false);
        return without;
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
    explicit SharedFolder(bool lease) {
        accounts_ = q2::test::twoAccounts(&why_);
        if (lease && !accounts_) {
            error_ = "CAP_LEASE for a server of its own user: " + why_;
            return;
        }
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
            options.leaseCapability = lease;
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

// The time from the till's receipt standing complete to its result; none when something failed
// (`error` says what).
std::optional<double> answerMs(const SharedFolder& shared, const q2::test::Account& till, bool renamed,
                               std::string& error) {
    const q2::test::TempDir& dir = shared.dir();
    const std::string receipt = dir.file("exchange/SCONTR1.TXT");
    const std::string result = dir.file("exchange/RESULT1.RES");
    auto exists = [](const std::string& path) { return std::filesystem::exists(path); };
    const bool written = q2::test::runAs(till, [&] {
        if (renamed) {
            dir.write("exchange/SCONTR1.TXT.tmp", kReceipt);
            std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), receipt);
        } else {
            dir.write("exchange/SCONTR1.TXT", kReceipt);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    if (!written) {
        error = "the till could not write its receipt";
        return std::nullopt;
    }
    while (!exists(result) && std::chrono::steady_clock::now() - start < 30s) std::this_thread::sleep_for(1ms);
    const std::chrono::duration<double, std::milli> answered = std::chrono::steady_clock::now() - start;
    if (!exists(result)) {
        error = "no result within 30 s";
        return std::nullopt;
    }
    // The till takes the result; the server then removes the receipt.
    q2::test::runAs(till, [&] { std::filesystem::remove(result); });
    if (!q2::test::waitUntil([&] { return !exists(receipt); }, 30s)) {
        error = "the receipt was not removed";
        return std::nullopt;
    }
    return answered.count();
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Each iteration: the owner's receipt, then another user's; the time of an iteration is the
// other user's (the owner's without the superuser).
void BM_ReceiptAnswered(benchmark::State& state, bool renamed, bool lease) {
    SharedFolder& shared = SharedFolder::get(lease);
    if (!shared.error().empty()) {
        state.SkipWithError(shared.error().c_str());
        return;
    }
    const auto owner = shared.till(false);
    const auto other = shared.till(true);
    std::vector<double> ownerMs, otherMs;
    std::string error;
    for (auto _ : state) {
        const auto mine = answerMs(shared, *owner, renamed, error);
        std::optional<double> theirs;
        if (other) theirs = answerMs(shared, *other, renamed, error);
        if (!mine || (other && !theirs)) {
            state.SkipWithError(error.c_str());
            break;
        }
        ownerMs.push_back(*mine);
        if (theirs) otherMs.push_back(*theirs);
        state.SetIterationTime((theirs ? *theirs : *mine) / 1e3);
    }
    if (ownerMs.empty()) return;
    state.counters["owner_median_ms"] = median(ownerMs);
    state.counters["owner_max_ms"] = *std::max_element(ownerMs.begin(), ownerMs.end());
    if (!otherMs.empty()) {
        state.counters["other_median_ms"] = median(otherMs);
        state.counters["other_max_ms"] = *std::max_element(otherMs.begin(), otherMs.end());
    } else {
        state.SetLabel("owner only: " + shared.why());
    }
    state.counters["interval_ms"] = kIntervalMs;
}
BENCHMARK_CAPTURE(BM_ReceiptAnswered, renamed_in, true, false)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReceiptAnswered, written_in_place, false, false)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReceiptAnswered, renamed_in_cap_lease, true, true)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReceiptAnswered, written_in_place_cap_lease, false, true)
    ->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

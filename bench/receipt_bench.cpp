// Checking and executing a 1,000-line receipt against a facade that does nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "flood_bench.h"
#include "core/executor.h"
#include "core/receipt_check.h"
#include "support/test_context.h"

namespace {

// The 996 item lines plus the N, S, T and closing "-" lines make exactly 1,000, the figure the
// benchmark below multiplies by.
std::string receipt1000() {
    std::string r = "N,,LOTT1234\r\n";
    for (int i = 0; i < 996; ++i) {
        // The comma inside the quotes is part of the description, and every seventh line carries a
        // discount: i = 7 gives R,1,8.25,"ARTICOLO, N. 7",R8,-10%.
        r += "R,1," + std::to_string(1 + i % 50) + ".25,\"ARTICOLO, N. " + std::to_string(i) + "\",R" +
             std::to_string(1 + i % 12) + (i % 7 == 0 ? ",-10%" : "") + "\r\n";
    }
    r += "S\r\nT,0,CONTANTE\r\n-\r\n";
    return r;
}

void BM_CheckAndExecute1000Lines(benchmark::State& state) {
    q2::test::TestContext t;
    t.ctx.cfg.CfgLog = false;
    t.writeReceipt(receipt1000());
    t.openReceipt();
    for (auto _ : state) {
        // The receipt is opened once, before the loop; the recorded calls are emptied so that they
        // don't pile up from one iteration to the next.
        t.reg.calls.clear();
        bool ok = q2::VerificaSintassiScontrino(t.ctx) && q2::EseguiScontrino(t.ctx);
        if (!ok) state.SkipWithError("receipt refused");
        benchmark::DoNotOptimize(t.reg.calls.size());
    }
    // Must stay equal to the line count of receipt1000().
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_CheckAndExecute1000Lines)->Unit(benchmark::kMicrosecond)->Apply(q2::bench::repeated);

void BM_Split2(benchmark::State& state) {
    // One field holds both a comma and doubled quotes.
    const std::string line = "R,2,10.50,\"PANE, \"\"INTEGRALE\"\"\",R3,-10%";
    for (auto _ : state) benchmark::DoNotOptimize(q2::Split2(line));
}
BENCHMARK(BM_Split2)->Apply(q2::bench::repeated);

}  // namespace

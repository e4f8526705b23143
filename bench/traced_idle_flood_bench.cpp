// A Custom printer on the serial line (model 20) that floods its line without end while the
// server, with no receipt to print, checks the connection every 5 s (CICLICHECK 10 times
// INTERVAL 500 ms), traced with DEBUG=1. One iteration is 60 s of the line's time on the fake
// clock, the printer sending at 11,520 bytes a second (a 115,200-baud line): the CPU time of
// the iteration is what a minute of such a flood costs the server. The argument is LOGLENGTH
// (0: no limit, the whole trace kept so that it can be counted). Counters: the bytes the
// server received, and (without a limit) the bytes its dumps traced for each of them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "flood_bench.h"
#include "drivers/custom/custom_drivers.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/flooded_line.h"
#include "support/test_context.h"

namespace {

constexpr std::int64_t kBytesPerSecond = 11520;
constexpr std::int64_t kCheckEveryMs = 5000;
constexpr std::int64_t kRunMs = 60000;

void BM_CustomIdleChecksUnderTracedFlood(benchmark::State& state) {
    q2::test::TestContext t;
    q2::test::FloodedLine line(t.clock, t.pump, kBytesPerSecond);
    t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + line.slavePath() + "\r\n[20]\r\nDEBUG=1\r\n");
    t.ctx.LogFile->MaxLogLength = static_cast<std::int32_t>(state.range(0));
    t.ctx.fModoRT = false;
    q2::SerialControl comm(t.ctx.iniPath(), t.clock);
    q2::Quilmera reg(t.ctx, comm);
    t.ctx.reg = &reg;
    q2::registerCustomDrivers();
    const int poller = t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
    reg.setComPort(3);
    reg.setModelloRegistratore(20);
    std::int64_t checks = 0;
    std::int64_t failed = 0;
    for (auto _ : state) {
        const std::int64_t end = t.clock.monotonicMs() + kRunMs;
        for (std::int64_t next = t.clock.monotonicMs(); t.clock.monotonicMs() < end; next += kCheckEveryMs) {
            while (t.clock.monotonicMs() < next) t.pump.waitUntil(t.clock, next);
            ++checks;
            if (reg.VerificaRegistratoreConnesso() != 0) ++failed;
        }
    }
    const std::int64_t received = line.received(comm);
    t.pump.remove(poller);
    state.counters["checks"] = static_cast<double>(checks);
    state.counters["checks_failed"] = static_cast<double>(failed);
    state.counters["bytes_received"] = static_cast<double>(received);
    if (state.range(0) == 0 && received > 0)
        state.counters["traced_per_received"] =
            static_cast<double>(q2::test::dumpedBytes(t.logText())) / static_cast<double>(received);
    else
        state.counters["log_bytes"] = static_cast<double>(t.logText().size());
}
BENCHMARK(BM_CustomIdleChecksUnderTracedFlood)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(q2::bench::repeated);

}  // namespace

// An Epson serial printer that answers a command with bytes without end (the flood of the
// simulators' fault switch, 64 MiB at the most): the link keeps no more than a reply can hold
// and fails the command as unreadable as soon as it passes that, so memory stays flat and the
// time is that of reading one reply's worth. Real clock, the printer on its own thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "flood_bench.h"
#include "drivers/epson/epson_serial_sim.h"
#include "drivers/epson/link.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "support/answer_fault.h"
#include "support/test_context.h"

namespace {

void BM_EpsonSerialFlood(benchmark::State& state) {
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::CallbackPump printerPump;  // the printer answers from its own thread
    q2::test::EpsonSerialSim printer(printerPump, 10);
    t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + printer.slavePath() + "\r\n");
    q2::SerialControl comm(t.ctx.iniPath(), clock);
    const int poller = t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
    comm.setCommPort(3);
    comm.setPortOpen(true);
    q2::epson::Link link(t.ctx, 10);
    link.setPort(&comm);
    link.timing = q2::epson::LinkTiming{10, 3, 0};
    printer.faults.setFloodLimit(std::size_t{64} << 20);
    printer.runOnThread(std::chrono::milliseconds(1), std::chrono::seconds(3600));

    const q2::bench::PeakGrowth peak;
    std::int64_t failed = 0;
    for (auto _ : state) {
        printer.paused([&] { printer.faults.arm(q2::test::Fault::Flood, "1/074/"); });
        if (link.InviaComando("1", "074", "01") == q2::codice::Protocollo) ++failed;
        if (state.iterations() % 64 == 0) printer.paused([&] { printer.clearRecord(); });
    }
    state.counters["unreadable"] = benchmark::Counter(static_cast<double>(failed));
    state.counters["bytes_kept_max"] = static_cast<double>(q2::epson::Link::kMaxAnswer);
    peak.report(state);
    printer.stopThread();
    link.setPort(nullptr);
    t.pump.remove(poller);
}
// Over a pseudo-terminal the pieces make the work: the figure is the median (flood_bench.h).
BENCHMARK(BM_EpsonSerialFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

}  // namespace

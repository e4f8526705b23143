// A Custom printer that answers a command with bytes without end (the flood of the
// simulators' fault switch, 64 MiB at the most), over TCP (model 27's link) and over the
// serial line (model 20's link): each link keeps no more than a reply can hold and fails the
// command as unusable as soon as it passes that, so memory stays flat and the time is that of
// reading one reply's worth. Real clock, the printer on its own thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "flood_bench.h"
#include "drivers/custom/custom_sim.h"
#include "drivers/custom/link_event.h"
#include "drivers/custom/link_tcp.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "support/answer_fault.h"
#include "support/test_context.h"

namespace {

template <class Send>
void flood(benchmark::State& state, q2::test::CustomSim& printer, Send send) {
    printer.faults.setFloodLimit(std::size_t{64} << 20);
    const q2::bench::PeakGrowth peak;
    std::int64_t failed = 0;
    for (auto _ : state) {
        printer.paused([&] { printer.faults.arm(q2::test::Fault::Flood, "1011/"); });
        // Refused, whatever code the family gives a flood.
        const bool refused = send() != q2::codice::Fatto;
        // Each exchange has a flood of its own: one left going would be read by the next
        // exchange, as much of it as the printer's thread got onto the line meanwhile.
        printer.paused([&] { printer.faults.disarm(); });
        if (!refused) {
            state.SkipWithError("the flood was taken as an answer");
            break;
        }
        ++failed;
        if (state.iterations() % 64 == 0) printer.clearRecord();
    }
    state.counters["unusable"] = benchmark::Counter(static_cast<double>(failed));
    state.counters["bytes_kept_max"] = static_cast<double>(q2::custom::Link::kMaxAnswer);
    peak.report(state);
}

void BM_CustomTcpFlood(benchmark::State& state) {
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::test::CustomSim printer{q2::test::CustomSim::Tcp{}};
    t.ctx.cfg.CfgIP = "127.0.0.1";
    t.ctx.cfg.CfgTcpPort = printer.port();
    q2::custom::TcpLink link(t.ctx);
    link.timing.timeout = 500;
    link.timing.interMessageDelay = 0;
    // Each exchange on a connection of its own (RESYNC): what the printer's thread got onto
    // the line after the link stopped reading goes with the connection, where it would
    // otherwise pass what the next exchange drops before its command and be read as its answer.
    link.resync = true;
    link.connettiAllaCreazione();
    flood(state, printer, [&] { return link.InviaComando("1", "011", "", true); });
}
BENCHMARK(BM_CustomTcpFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

void BM_CustomSerialFlood(benchmark::State& state) {
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::CallbackPump printerPump;  // the printer answers from its own thread
    q2::test::CustomSim printer(printerPump);
    t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + printer.slavePath() + "\r\n");
    q2::SerialControl comm(t.ctx.iniPath(), clock);
    const int poller = t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
    comm.setCommPort(3);
    comm.setRThreshold(1);
    comm.setPortOpen(true);
    q2::custom::EventLink link(t.ctx);
    link.setPort(&comm);
    link.timing.timeout = 10;
    link.timing.interMessageDelay = 0;
    printer.runOnThread(std::chrono::milliseconds(1));
    flood(state, printer, [&] { return link.InviaComando("1", "011", "", true); });
    printer.stopThread();
    link.setPort(nullptr);
    t.pump.remove(poller);
}
// Over a pseudo-terminal the pieces make the work: the figure is the median (flood_bench.h).
BENCHMARK(BM_CustomSerialFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

}  // namespace

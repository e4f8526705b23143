// A Ditron register (model 10, the link on the receive event) on a line that echoes every
// byte the server writes, its ACKs too, for a minute of wall time: a receipt (opening, sale,
// payment of the rest) every 5 s, the server idling on its event pump in between as it does
// between receipts. In the stale run the register sends its answer to the frame before once
// more at every sale, just ahead of the sale's echo; in the quiet run nothing is spoiled.
// The CPU column is what the minute cost the server's thread (the register's thread apart):
// a stale answer must cost what a quiet line costs, and never start an exchange of ACKs that
// feeds itself (our ACK coming back taken for the register's and answered, its echo again).
// Counters: the receipts, those that failed, and the ACKs the register received.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "flood_bench.h"
#include "drivers/ditron_serial/DITRON_ECO.h"
#include "drivers/ditron_serial/ditron_sim.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"
#include "support/test_context.h"

namespace {

// One run: a minute of wall time, one receipt every 5 s.
constexpr std::int64_t kRunMs = 60000;
constexpr std::int64_t kReceiptEveryMs = 5000;

bool receipt(q2::DITRON_ECO& drv) {
    std::int32_t numero = 0;
    if (drv.InviaAperturaScontrino(numero) != 0) return false;
    if (drv.InviaRiga(1, q2::Currency::fromDouble(2.5), 1, "ACQUA", q2::Currency{}, 0) != 0) return false;
    q2::Currency resto{};
    std::int16_t tipo = 0;
    return drv.InviaTotale(resto, "C", tipo) == 0;
}

void echoingLine(benchmark::State& state, bool stale) {
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::CallbackPump registerPump;  // the register answers from its own thread
    q2::test::DitronSim sim(registerPump);
    sim.faults.echoingLine();
    t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
    q2::SerialControl comm(t.ctx.iniPath(), clock);
    const int poller = t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
    comm.setCommPort(3);
    comm.setPortOpen(true);
    comm.setRThreshold(1);
    t.ctx.fModoRT = false;
    q2::DITRON_ECO drv(t.ctx);
    drv.setCommObj(&comm);
    sim.runOnThread(std::chrono::milliseconds(1), std::chrono::seconds(3600));
    std::int64_t receipts = 0;
    std::int64_t failed = 0;
    for (auto _ : state) {
        const std::int64_t end = clock.monotonicMs() + kRunMs;
        for (std::int64_t next = clock.monotonicMs(); next < end; next += kReceiptEveryMs) {
            while (clock.monotonicMs() < next) t.pump.waitUntil(clock, next);
            if (stale) sim.paused([&] { sim.faults.arm(q2::test::Fault::Stale, "sale"); });
            ++receipts;
            if (!receipt(drv)) ++failed;
        }
        while (clock.monotonicMs() < end) t.pump.waitUntil(clock, end);
    }
    const int acks = sim.paused([&] { return sim.acks; });
    sim.stopThread();
    drv.setCommObj(nullptr);
    t.pump.remove(poller);
    state.counters["receipts"] = static_cast<double>(receipts);
    state.counters["receipts_failed"] = static_cast<double>(failed);
    state.counters["acks_received"] = static_cast<double>(acks);
}

void BM_DitronSerialEchoQuiet(benchmark::State& state) { echoingLine(state, false); }
void BM_DitronSerialEchoStale(benchmark::State& state) { echoingLine(state, true); }

// A minute each, once: the figure is the CPU time of the whole minute.
void oneMinute(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
    b->Setup(q2::bench::detail::keepToTheFastestHandingOver)->Teardown(q2::bench::detail::giveProcessorsBack);
}
BENCHMARK(BM_DitronSerialEchoQuiet)->Apply(oneMinute);
BENCHMARK(BM_DitronSerialEchoStale)->Apply(oneMinute);

}  // namespace

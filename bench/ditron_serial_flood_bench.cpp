// A Ditron register on a pty that answers a command with a frame start and then bytes without
// end (up to 64 MiB), against the serial link of the Ditron drivers (model 10, receive event;
// model 17, polled). Each exchange must end as a protocol error once the frame passes the
// longest reply, keeping no more than that: the counters give the time per exchange and the
// process's peak resident memory, which stays flat however long the flood.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "flood_bench.h"
#include "drivers/ditron_serial/DITRON_CASIO.h"
#include "drivers/ditron_serial/DITRON_ECO.h"
#include "drivers/ditron_serial/ditron_sim.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace {

void flood(benchmark::State& state, int model) {
    const q2::bench::PeakGrowth peak;
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::CallbackPump registerPump;  // the register answers from its own thread
    q2::test::DitronSim sim(registerPump);
    sim.faults.setFloodLimit(q2::bench::kFloodBytes);
    t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
    q2::SerialControl comm(t.ctx.iniPath(), clock);
    const int poller = t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
    comm.setCommPort(3);
    comm.setPortOpen(true);
    comm.setRThreshold(1);
    t.ctx.fModoRT = false;
    std::unique_ptr<q2::ditron::DitronDriver> drv;
    if (model == 17)
        drv = std::make_unique<q2::DITRON_CASIO>(t.ctx);
    else
        drv = std::make_unique<q2::DITRON_ECO>(t.ctx);
    drv->setCommObj(&comm);
    sim.runOnThread(std::chrono::milliseconds(1), std::chrono::seconds(3600));
    for (auto _ : state) {
        sim.paused([&] { sim.faults.arm(q2::test::Fault::Flood, "drawer"); });
        if (drv->InviaAperturaCassetto() != q2::codice::Protocollo) {
            state.SkipWithError("the flood was not refused");
            break;
        }
        sim.paused([&] {
            sim.faults.disarm();
            sim.clearRecord();
        });
    }
    sim.stopThread();
    drv->setCommObj(nullptr);
    t.pump.remove(poller);
    peak.report(state);
}

void BM_DitronSerialFloodEvent(benchmark::State& state) { flood(state, 10); }
void BM_DitronSerialFloodPolled(benchmark::State& state) { flood(state, 17); }
BENCHMARK(BM_DitronSerialFloodEvent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DitronSerialFloodPolled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A Ditron register on a pty that answers a command with a frame start and then bytes without
// end (up to 64 MiB), against the serial link of the Ditron drivers (model 10, receive event;
// model 17, polled). Each exchange must be refused (with whatever code the family gives a
// flood) once the frame passes the longest reply, keeping no more than that: the counters
// give the time per exchange and the process's peak resident memory, which stays flat however
// long the flood.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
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

// `traced`: DEBUG=1 in [1], which the Ditron serial drivers read, and the log at the
// default LOGLENGTH: every frame and every piece read is traced into a log kept at its size.
// An exchange then costs its trace lines, one for each piece and for each 16 bytes of it, and
// an endless answer's last piece is whatever the pseudo-terminal holds when the link wakes,
// from a few bytes to 4 KiB past the longest reply: fifteen times the lines from one exchange
// to the next, in shares that change from run to run. Traced, the answer stops a little past
// the longest reply the link takes (256 bytes), and every exchange traces the same bytes.
constexpr std::size_t kTracedAnswerBytes = 320;

void flood(benchmark::State& state, int model, bool traced = false) {
    const q2::bench::PeakGrowth peak;
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::CallbackPump registerPump;  // the register answers from its own thread
    q2::test::DitronSim sim(registerPump);
    sim.faults.setFloodLimit(traced ? kTracedAnswerBytes : q2::bench::kFloodBytes);
    t.tmp.write("prog/QUILMERA2.INI",
                "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n" + (traced ? "[1]\r\nDEBUG=1\r\n" : ""));
    if (traced) t.ctx.LogFile->MaxLogLength = 100000;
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
        // Refused, whatever code the family gives a flood.
        if (drv->InviaAperturaCassetto() == q2::codice::Fatto) {
            state.SkipWithError("the flood was taken as an answer");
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
    if (traced) state.counters["log_bytes"] = static_cast<double>(t.logText().size());
}

void BM_DitronSerialFloodEvent(benchmark::State& state) { flood(state, 10); }
void BM_DitronSerialFloodPolled(benchmark::State& state) { flood(state, 17); }
// Over a pseudo-terminal the pieces make the work: the figure is the median (flood_bench.h).
BENCHMARK(BM_DitronSerialFloodEvent)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);
// The polled link's runs of half a second wandered more than the others' (one in seven
// now and then a fifth faster): its runs last a second and a half.
BENCHMARK(BM_DitronSerialFloodPolled)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.5)->Apply(q2::bench::betweenThreads);

// The same answer traced, stopped a little past the longest reply: the cost of an exchange is
// about that of writing its trace lines, not of rewriting a full log for each of them (the
// pieces still decide the "Rx" lines, one each).
void BM_DitronSerialFloodTraced(benchmark::State& state) { flood(state, 10, true); }
BENCHMARK(BM_DitronSerialFloodTraced)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

}  // namespace

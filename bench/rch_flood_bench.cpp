// An RCH register that never stops answering: after the first half of its answer it floods
// the line (64 MiB at the most). The PRINTF link over a pty (models 34, 22) and over TCP
// (model 41), and the key-code link (models 4, 18), each keep no more of an answer than the
// largest their protocol has, and fail the command as soon as that is passed. The counters
// give the bytes the link kept at the most, and the growth of the process's peak memory over
// the whole run (a link that buffered the flood would show it here).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "flood_bench.h"
#include "drivers/rch/keycode_link.h"
#include "drivers/rch/keycode_protocol.h"
#include "drivers/rch/keycode_sim.h"
#include "drivers/rch/printf_link.h"
#include "drivers/rch/printf_sim.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/types.h"
#include "support/test_context.h"

namespace {

void report(benchmark::State& state, std::size_t kept, const q2::bench::PeakGrowth& peak) {
    state.counters["kept_bytes"] = static_cast<double>(kept);
    peak.report(state);
}

void BM_RchPrintfSerialFlood(benchmark::State& state) {
    const q2::bench::PeakGrowth peak;
    for (auto _ : state) {
        q2::SystemClock clock;
        q2::test::TestContext t(clock);
        q2::CallbackPump registerPump;  // the register answers from its own thread
        q2::test::PrintfPtySim sim(registerPump);
        sim.engine.faults.setFloodLimit(q2::bench::kFloodBytes);
        sim.engine.faults.arm(q2::test::Fault::Flood, "=K");
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
        q2::SerialControl comm(t.ctx.iniPath(), clock);
        t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setPortOpen(true);
        q2::rch::SerialTransport transport(t.ctx);
        transport.setPort(&comm);
        q2::rch::PrintfLink link(t.ctx, transport, q2::rch::LinkPolicy{});
        link.TimeOut = 30;
        sim.runOnThread();
        if (link.InviaComando(q2::rch::kComando, "K") == q2::codice::Fatto)
            state.SkipWithError("the flood was taken as an answer");
        sim.stopThread();
        transport.setPort(nullptr);
    }
    report(state, q2::rch::PrintfLink::kMaxAnswerWithAck, peak);
}
BENCHMARK(BM_RchPrintfSerialFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

void BM_RchPrintfTcpFlood(benchmark::State& state) {
    const q2::bench::PeakGrowth peak;
    for (auto _ : state) {
        q2::SystemClock clock;
        q2::test::TestContext t(clock);
        q2::test::PrintfTcpSim sim;
        sim.paused([&] {
            sim.engine.faults.setFloodLimit(q2::bench::kFloodBytes);
            sim.engine.faults.arm(q2::test::Fault::Flood, "=K");
            return 0;
        });
        t.tmp.write("prog/QUILMERA2.INI", "[41]\r\n");
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim.port();
        q2::rch::TcpTransport transport(t.ctx, " 41");
        q2::rch::LinkPolicy policy;
        policy.pausaDopoNak = false;
        policy.frameConTempoProprio = true;
        q2::rch::PrintfLink link(t.ctx, transport, policy);
        link.TimeOut = 30;
        if (link.InviaComando(q2::rch::kComando, "K") == q2::codice::Fatto)
            state.SkipWithError("the flood was taken as an answer");
    }
    report(state, q2::rch::PrintfLink::kMaxAnswerWithAck, peak);
}
BENCHMARK(BM_RchPrintfTcpFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

void BM_RchKeycodeFlood(benchmark::State& state) {
    const q2::bench::PeakGrowth peak;
    for (auto _ : state) {
        q2::SystemClock clock;
        q2::test::TestContext t(clock);
        q2::CallbackPump registerPump;
        q2::test::KeycodePtySim sim(registerPump);
        sim.engine.faults.setFloodLimit(q2::bench::kFloodBytes);
        // The status block the poll asks for never ends.
        sim.engine.faults.arm(q2::test::Fault::Flood, "poll");
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
        q2::SerialControl comm(t.ctx.iniPath(), clock);
        t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setRThreshold(1);
        comm.setPortOpen(true);
        q2::rch::keycode::KeycodeLink link(t.ctx, {});
        link.setPort(&comm);
        sim.runOnThread(std::chrono::seconds(60));
        if (link.SendCom(q2::rch::keycode::kFunzioneTasti, "u1066") == 0)
            state.SkipWithError("the flood was taken as an answer");
        sim.stopThread();
        link.setPort(nullptr);
    }
    report(state, q2::rch::keycode::kMaxAnswer + 1, peak);
}
BENCHMARK(BM_RchKeycodeFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(q2::bench::steady);

}  // namespace

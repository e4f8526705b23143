// An RCH register that never stops answering: after the first half of its answer it floods
// the line (64 MiB at the most). The PRINTF link over a pty (models 34, 22) and over TCP
// (model 41), and the key-code link (models 4, 18), each keep no more of an answer than the
// largest their protocol has, and fail the command as soon as that is passed. The counters
// give the bytes the link kept at the most, and the growth of the process's peak memory over
// the whole run (a link that buffered the flood would show it here). Each exchange has a
// register and a link of their own, made and taken down outside the timing, and is timed on
// its own (see ExchangeTimes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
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

// A run is `exchanges` flooded exchanges, each timed on its own (see ExchangeTimes): `Bench`
// is made before and taken down after the timed exchange(), which gives whether the flood
// was refused.
template <class Bench>
void floodedExchanges(benchmark::State& state, std::size_t kept, int exchanges) {
    const q2::bench::PeakGrowth peak;
    q2::bench::ExchangeTimes times;
    bool taken = false;
    for (auto _ : state) {
        for (int i = 0; i < exchanges && !taken; ++i) {
            auto b = std::make_unique<Bench>();
            taken = !times.time([&] { return b->exchange(); });
        }
    }
    if (taken) {
        state.SkipWithError("the flood was taken as an answer");
        return;
    }
    times.report(state);
    report(state, kept, peak);
}

struct PrintfSerial {
    PrintfSerial() {
        sim.engine.faults.setFloodLimit(q2::bench::kFloodBytes);
        sim.engine.faults.arm(q2::test::Fault::Flood, "=K");
        t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setPortOpen(true);
        transport.setPort(&comm);
        link.TimeOut = 30;
        sim.runOnThread();
    }
    ~PrintfSerial() {
        sim.stopThread();
        transport.setPort(nullptr);
    }
    std::string ini() {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
        return t.ctx.iniPath();
    }
    bool exchange() { return link.InviaComando(q2::rch::kComando, "K") != q2::codice::Fatto; }

    q2::SystemClock clock;
    q2::test::TestContext t{clock};
    q2::CallbackPump registerPump;  // the register answers from its own thread
    q2::test::PrintfPtySim sim{registerPump};
    q2::SerialControl comm{ini(), clock};
    q2::rch::SerialTransport transport{t.ctx};
    q2::rch::PrintfLink link{t.ctx, transport, q2::rch::LinkPolicy{}};
};

void BM_RchPrintfSerialFlood(benchmark::State& state) {
    floodedExchanges<PrintfSerial>(state, q2::rch::PrintfLink::kMaxAnswerWithAck, 300);
}
BENCHMARK(BM_RchPrintfSerialFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(q2::bench::betweenThreads);

struct PrintfTcp {
    PrintfTcp() {
        sim.paused([&] {
            sim.engine.faults.setFloodLimit(q2::bench::kFloodBytes);
            sim.engine.faults.arm(q2::test::Fault::Flood, "=K");
            return 0;
        });
        link.TimeOut = 30;
    }
    bool prepare() {
        t.tmp.write("prog/QUILMERA2.INI", "[41]\r\n");
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim.port();
        return true;
    }
    static q2::rch::LinkPolicy policy() {
        q2::rch::LinkPolicy p;
        p.pausaDopoNak = false;
        p.frameConTempoProprio = true;
        return p;
    }
    bool exchange() { return link.InviaComando(q2::rch::kComando, "K") != q2::codice::Fatto; }

    q2::SystemClock clock;
    q2::test::TestContext t{clock};
    q2::test::PrintfTcpSim sim;
    bool prepared = prepare();
    q2::rch::TcpTransport transport{t.ctx, " 41"};
    q2::rch::PrintfLink link{t.ctx, transport, policy()};
};

void BM_RchPrintfTcpFlood(benchmark::State& state) {
    floodedExchanges<PrintfTcp>(state, q2::rch::PrintfLink::kMaxAnswerWithAck, 300);
}
BENCHMARK(BM_RchPrintfTcpFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(q2::bench::betweenThreads);

struct Keycode {
    Keycode() {
        sim.engine.faults.setFloodLimit(q2::bench::kFloodBytes);
        // The status block the poll asks for never ends.
        sim.engine.faults.arm(q2::test::Fault::Flood, "poll");
        t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setRThreshold(1);
        comm.setPortOpen(true);
        link.setPort(&comm);
        sim.runOnThread(std::chrono::seconds(60));
    }
    ~Keycode() {
        sim.stopThread();
        link.setPort(nullptr);
    }
    std::string ini() {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n");
        return t.ctx.iniPath();
    }
    bool exchange() { return link.SendCom(q2::rch::keycode::kFunzioneTasti, "u1066") != 0; }

    q2::SystemClock clock;
    q2::test::TestContext t{clock};
    q2::CallbackPump registerPump;
    q2::test::KeycodePtySim sim{registerPump};
    q2::SerialControl comm{ini(), clock};
    q2::rch::keycode::KeycodeLink link{t.ctx, {}};
};

void BM_RchKeycodeFlood(benchmark::State& state) {
    // An exchange takes about 10 ms, and twenty give a steady figure.
    floodedExchanges<Keycode>(state, q2::rch::keycode::kMaxAnswer + 1, 20);
}
BENCHMARK(BM_RchKeycodeFlood)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime()->Apply(q2::bench::betweenThreads);

}  // namespace

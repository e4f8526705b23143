// A register that floods its serial line while the server checks the connection, traced
// with DEBUG=1: every byte the server receives is dumped once in the log. Dumping the whole
// reply buffer again at each receive event wrote each byte of a long flood hundreds of
// times, and a log at its limit then cost a core.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "drivers/custom/custom_drivers.h"
#include "drivers/ditron_serial/ditron_serial_drivers.h"
#include "drivers/framed/framed_drivers.h"
#include "drivers/keyboard/keyboard_drivers.h"
#include "drivers/rch/rch_drivers.h"
#include "facade/quilmera.h"
#include "platform/serial_control.h"
#include "support/flooded_line.h"
#include "support/test_context.h"

namespace q2 {
namespace {

TEST(TracedFlood, EachByteReceivedIsDumpedOnce) {
    registerCustomDrivers();
    registerDitronSerialDrivers();
    registerFramedDrivers();
    registerKeyboardDrivers();
    registerRchDrivers();
    // The links that trace what each receive event or read brings. Custom's receive-event
    // link, the Ditron serial links, RCH's key-code link (whose cleaned copy of a piece is
    // dumped only when cleaning changed it) and Sweda trace between the checks too;
    // DataProcess and Custom's polled link read only during their exchange and drain the
    // rest untraced.
    struct Case {
        int model;
        bool tracesBetweenChecks;
    };
    for (const Case c : {Case{20, true}, Case{1, true}, Case{10, true}, Case{29, true}, Case{18, true},
                         Case{21, true}, Case{5, false}, Case{40, false}}) {
        const int model = c.model;
        SCOPED_TRACE(model);
        test::TestContext t;
        test::FloodedLine line(t.clock, t.pump, 11520);
        // The Ditron serial drivers read their trace switch in [1].
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + line.slavePath() + "\r\n[" + std::to_string(model) +
                                              "]\r\nDEBUG=1\r\n[1]\r\nDEBUG=1\r\n");
        t.ctx.fModoRT = false;
        SerialControl comm(t.ctx.iniPath(), t.clock);
        Quilmera reg(t.ctx, comm);
        t.ctx.reg = &reg;
        const int poller = t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
        // Three connection checks 5 s apart, the line flooding between them and through them.
        for (int check = 0; check < 3; ++check) {
            const std::int64_t next = t.clock.monotonicMs() + 5000;
            while (t.clock.monotonicMs() < next) t.pump.waitUntil(t.clock, next);
            EXPECT_NE(reg.VerificaRegistratoreConnesso(), 0);
        }
        const std::int64_t received = line.received(comm);
        t.pump.remove(poller);
        const std::int64_t dumped = test::dumpedBytes(t.logText());
        ASSERT_GT(received, 100000);
        // Our own frames are dumped too, and a check may dump once more the answer it judged
        // (at most a short answer's worth here: the flood is refused as too long): that is all
        // that may come on top.
        constexpr std::int64_t kJudgedPerCheck = 64;
        EXPECT_LE(dumped, received + line.fromServer() + 3 * kJudgedPerCheck);
        if (c.tracesBetweenChecks) {
            EXPECT_GE(dumped, received / 2) << "the trace shows the flood";
        }
    }
}

}  // namespace
}  // namespace q2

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
    // The links that trace what each receive event or read brings: Custom's receive-event
    // link and the Ditron serial links, whose receive events trace between the checks too,
    // and DataProcess, which reads only during its exchange and drains the rest untraced.
    struct Case {
        int model;
        bool tracesBetweenChecks;
    };
    for (const Case c : {Case{20, true}, Case{1, true}, Case{10, true}, Case{29, true}, Case{5, false}}) {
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
        // Our own frames are dumped too: they are all that may come on top.
        EXPECT_LE(dumped, received + line.fromServer());
        if (c.tracesBetweenChecks) EXPECT_GE(dumped, received / 2) << "the trace shows the flood";
    }
}

}  // namespace
}  // namespace q2

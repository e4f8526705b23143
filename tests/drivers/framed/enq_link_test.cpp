// The ENQ-polled frame link of models 7 and 14 on its own, against the register simulator on
// a pty and the fake clock, through a serial control that can cut one chosen write.
#include "drivers/framed/enq_link.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/framed/enq_protocol.h"
#include "drivers/framed/enq_register_sim.h"
#include "platform/delivery.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::framed {
namespace {

// A serial control whose writes of the chosen bytes stop after their first two, as a line
// that gives up halfway does: the record is told, and the write raises.
class CuttingControl : public SerialControl {
public:
    using SerialControl::SerialControl;

    void Uscita(const std::string& bytes) override {
        if (!cut.empty() && bytes == cut) {
            cut.clear();
            ++cuts;
            if (delivery) delivery->wrote(bytes.size(), 2);
            throw RunError(commerr::WriteError, "Error writing comm device: time-out, " +
                                                    std::to_string(bytes.size() - 2) + " bytes not sent");
        }
        SerialControl::Uscita(bytes);
    }

    std::string cut;
    int cuts = 0;
    Delivery* delivery = nullptr;
};

class EnqLinkTest : public ::testing::Test {
protected:
    EnqLinkTest()
        : sim(&t.pump),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n"), t.ctx.iniPath()),
               t.clock) {
        sim.timeOn(t.clock);
        sim.tail.useClock(t.clock);
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setPortOpen(true);
        comm.reportTo(&t.ctx.delivery);
        comm.delivery = &t.ctx.delivery;
        link.setPort(&comm);
    }
    ~EnqLinkTest() override {
        link.setPort(nullptr);
        t.pump.remove(poller);
    }

    test::TestContext t;
    test::EnqRegisterSim sim;
    CuttingControl comm;
    EnqLink link{t.ctx, EnqTratti{}};
    int poller = 0;
};

// The empty frame that answers the register's message after a command is the link's own:
// cut short, it leaves the command as sent (the register took it, its answer said so), and
// the line is done. Cut short, the command's own frame leaves the command as never sent whole.
TEST_F(EnqLinkTest, OnlyTheCommandsOwnFrameDecidesWhetherItLeft) {
    ASSERT_EQ(link.scambio("*SZi"), Answer::Confirmed);
    t.pump.doEvents();
    sim.clearRecord();
    // The register's next two messages: the one the command goes with, and its answer.
    const unsigned char numero = link.numeroMessaggio();
    const std::string vuoto = *enq::componiFrame(static_cast<unsigned char>(numero + 2), "");
    const std::string comando = *enq::componiFrame(static_cast<unsigned char>(numero + 3), "*SK");

    t.ctx.delivery.reset();
    comm.cut = vuoto;
    EXPECT_EQ(link.scambio("*SC$PANE$C1.000A1.00@1B"), Answer::Confirmed);
    EXPECT_EQ(comm.cuts, 1);
    EXPECT_FALSE(t.ctx.delivery.notSent()) << "the register took the command";
    EXPECT_EQ(sim.commands(), std::vector<std::string>{"*SC$PANE$C1.000A1.00@1B"});

    // The cut frame's message is left without a frame: the next message tells so, and the
    // command after it goes with that one.
    t.ctx.delivery.reset();
    comm.cut = comando;
    EXPECT_EQ(link.scambio("*SK"), Answer::LineLost);
    EXPECT_EQ(comm.cuts, 2);
    EXPECT_TRUE(t.ctx.delivery.notSent()) << "the command's frame never left whole";
}

// A register answering every message late (quilmera2-sim framed --late) holds each until it is
// due and answers no ENQ meanwhile: each exchange waits for both of its messages, the one the
// command goes with and the answer, however many ENQs the link sent while it waited.
TEST_F(EnqLinkTest, ARegisterAnsweringLateHoldsEachMessageForTheFirstEnqThatAskedForIt) {
    constexpr std::int64_t kLateMs = 10000;
    sim.faults.answerLateFrom(std::chrono::milliseconds(kLateMs));
    for (const char* command : {"*SZi", "*SK"}) {
        const std::int64_t start = t.clock.monotonicMs();
        ASSERT_EQ(link.scambio(command), Answer::Confirmed) << command;
        EXPECT_GE(t.clock.monotonicMs() - start, 2 * kLateMs) << command;
    }
    EXPECT_EQ(sim.commands(), (std::vector<std::string>{"*SZi", "*SK"}));
}

}  // namespace
}  // namespace q2::framed

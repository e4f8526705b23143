// The key-code link against the register simulator on a pty, on the fake clock: every way
// an exchange and the connection test end, with the register's steps in order.
#include "drivers/rch/keycode_link.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/rch/keycode_protocol.h"
#include "drivers/rch/keycode_sim.h"
#include "platform/serial_control.h"
#include "support/test_context.h"

namespace q2::rch::keycode {
namespace {

using Engine = test::KeycodeEngine;
using Step = Engine::Step;
using Events = std::vector<std::string>;

struct Script {
    Step step;
    Engine::Reply reply;
    int times = 1;
};

class KeycodeLinkTest : public ::testing::Test {
protected:
    KeycodeLinkTest()
        : sim(t.pump),
          comm((t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + sim.slavePath() + "\r\n"), t.ctx.iniPath()),
               t.clock) {
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        comm.setCommPort(3);
        comm.setPortOpen(true);
        comm.setRThreshold(1);
        link.setPort(&comm);
    }
    ~KeycodeLinkTest() override { t.pump.remove(poller); }

    void script(const std::vector<Script>& scripts) {
        sim.engine.clearScripts();
        sim.engine.clearRecord();
        for (const Script& s : scripts) sim.engine.on(s.step, s.reply, s.times);
    }
    // The register's record once it has taken what is left on the line.
    Events events() {
        t.pump.doEvents();
        return sim.engine.events;
    }
    std::int64_t elapsedSince(std::int64_t start) const { return t.clock.monotonic - start; }

    test::TestContext t;
    test::KeycodePtySim sim;
    SerialControl comm;
    KeycodeLink link{t.ctx, LinkProfile{}};
    int poller = 0;
};

const std::string kAck(1, ACK);
const std::string kStatusA = Engine::statusBlock('A');
// What a noisy line adds beside an answer.
const std::string kNoise("\xFF\x00", 2);

TEST_F(KeycodeLinkTest, ExchangesThatSucceed) {
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        const char* data;
        Events events;
    };
    const Events plain{"select 100", "poll", "ack"};
    const Events withData{"select 100", "poll", "ack", "data u1066", "eot"};
    const Case cases[] = {
        {"no data: select, poll, status, EOT", {}, "", plain},
        {"with data", {}, "u1066", withData},
        {"status H is as good as A", {{Step::Poll, Engine::status('H')}}, "u1066", withData},
        {"a NAK to the first select", {{Step::Select, Engine::nak()}}, "", {"select 100", "select 100", "poll", "ack"}},
        {"bytes with the high bit set", {{Step::Select, Engine::raw("\x86")}, {Step::StatusAck, Engine::raw("\x84")},
          {Step::Data, Engine::raw("\x86")}}, "u1066", withData},
        {"a status answer in pieces", {{Step::Poll, Engine::status('A').inPieces(4)}}, "u1066", withData},
        {"a status answer of 30 characters", {{Step::Poll, Engine::raw(kStatusA + std::string(20, 'x'))}}, "", plain},
        {"NAK to two polls", {{Step::Poll, Engine::nak(), 2}}, "", {"select 100", "poll", "poll", "poll", "ack"}},
        // Noise beside a whole answer is none of it.
        {"noise before the ACK to the select", {{Step::Select, Engine::raw(kNoise + kAck)}}, "", plain},
        {"noise before and after the status", {{Step::Poll, Engine::raw(kNoise + kStatusA + kNoise)}}, "u1066",
         withData},
        {"noise after the EOT", {{Step::StatusAck, Engine::raw(std::string(1, EOT) + kNoise)}}, "u1066", withData},
        {"noise before the ACK to the data", {{Step::Data, Engine::raw(kNoise + kAck)}}, "u1066", withData},
        {"noise after the ACK to the data", {{Step::Data, Engine::raw(kAck + kNoise)}}, "u1066", withData},
        {"busy, then free", {{Step::Poll, Engine::status('C'), 6}}, "",
         [] {
             Events e;
             for (int i = 0; i < 7; ++i) e.insert(e.end(), {"select 100", "poll", "ack"});
             return e;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.scripts);
        EXPECT_EQ(link.SendCom(kFunzioneTasti, c.data), 0);
        EXPECT_EQ(link.StatoLink(), 0);
        EXPECT_EQ(events(), c.events);
    }
    EXPECT_EQ(link.StatoECR(), kStatusA);
}

TEST_F(KeycodeLinkTest, ExchangesThatFail) {
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        const char* data;
        std::int32_t result;
        Events events;
        std::int64_t elapsedMs;  // on the fake clock; -1: not looked at
    };
    const Events select3{"select 100", "select 100", "select 100"};
    const Case cases[] = {
        {"select unanswered", {{Step::Select, Engine::silence(), 3}}, "", 60, select3, 3 * 2000 + 2 * 10},
        {"a NAK to every select", {{Step::Select, Engine::nak(), 3}}, "", 60, select3, -1},
        {"two ACKs at once", {{Step::Select, Engine::raw(kAck + kAck)}}, "", 1, {"select 100"}, -1},
        {"another byte to the select", {{Step::Select, Engine::raw("X")}}, "", 1, {"select 100"}, -1},
        {"polls unanswered", {{Step::Poll, Engine::silence(), 3}}, "", 10, {"select 100", "poll", "poll", "poll"},
         10 + 3 * 2000},
        {"a NAK to every poll", {{Step::Poll, Engine::nak(), 3}}, "", 10, {"select 100", "poll", "poll", "poll"},
         10 + 2 * 500},
        // More than the longest answer of the protocol.
        {"31 characters to a poll", {{Step::Poll, Engine::raw(kStatusA + std::string(21, 'x'))}}, "", 60,
         {"select 100", "poll"}, -1},
        {"no EOT after the status", {{Step::StatusAck, Engine::silence()}}, "u1", 60, {"select 100", "poll", "ack"},
         -1},
        {"another byte for the EOT", {{Step::StatusAck, Engine::raw("X")}}, "u1", 10, {"select 100", "poll", "ack"},
         -1},
        {"status neither A, H nor C", {{Step::Poll, Engine::status('X')}}, "u1", 10, {"select 100", "poll", "ack"},
         -1},
        {"status block without SOH 01", {{Step::Poll, Engine::raw("\x01" "02" "7" "0\x02" "A\x19\x03" "5")}}, "u1", 1,
         {"select 100", "poll", "ack"}, -1},
        {"busy seven times", {{Step::Poll, Engine::status('C'), 7}}, "u1", 60,
         [] {
             Events e;
             for (int i = 0; i < 7; ++i) e.insert(e.end(), {"select 100", "poll", "ack"});
             return e;
         }(),
         -1},
        {"a NAK to the data", {{Step::Data, Engine::nak()}}, "u1066", 1, {"select 100", "poll", "ack", "data u1066"},
         -1},
        // Anything but the ACK to the data: noise alone, two ACKs.
        {"noise for the ACK to the data", {{Step::Data, Engine::raw(kNoise)}}, "u1066", 1,
         {"select 100", "poll", "ack", "data u1066"}, -1},
        {"two ACKs to the data", {{Step::Data, Engine::raw(kAck + kAck)}}, "u1066", 1,
         {"select 100", "poll", "ack", "data u1066"}, -1},
        {"the data unanswered", {{Step::Data, Engine::silence()}}, "u1066", 60,
         {"select 100", "poll", "ack", "data u1066"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.scripts);
        const std::int64_t start = t.clock.monotonic;
        EXPECT_EQ(link.SendCom(kFunzioneTasti, c.data), c.result);
        if (c.elapsedMs >= 0) {
            EXPECT_EQ(elapsedSince(start), c.elapsedMs);
        }
        EXPECT_EQ(link.StatoLink(), 0);
        EXPECT_EQ(events(), c.events);
        // Whatever the register still sends is dropped before the next exchange.
        script({});
        EXPECT_EQ(link.SendCom(kFunzioneTasti, ""), 0);
    }
}

// The register takes the data frame (or, without data, the select): until that frame has
// left, the exchange's command never reached it, however many handshakes went before.
TEST_F(KeycodeLinkTest, TheCommandLeftOnlyWithItsDataFrame) {
    comm.reportTo(&t.ctx.delivery);
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        const char* data;
        std::int32_t result;
        bool notSent;
    };
    const Case cases[] = {
        {"a bit flipped in the ACK to the select", {{Step::Select, Engine::raw("\x46")}}, "u1066", 1, true},
        {"a letter for the ACK to the select", {{Step::Select, Engine::raw("A")}}, "u1066", 1, true},
        {"our own select echoed for the ACK", {{Step::Select, Engine::raw(frameSelezione(kFunzioneTasti))}}, "u1066",
         1, true},
        {"select unanswered", {{Step::Select, Engine::silence(), 3}}, "u1066", 60, true},
        {"polls unanswered", {{Step::Poll, Engine::silence(), 3}}, "u1066", 10, true},
        {"no EOT after the status", {{Step::StatusAck, Engine::silence()}}, "u1066", 60, true},
        {"busy seven times", {{Step::Poll, Engine::status('C'), 7}}, "u1066", 60, true},
        // The data frame left: the register may hold it whatever its answer.
        {"the data unanswered", {{Step::Data, Engine::silence()}}, "u1066", 60, false},
        {"a NAK to the data", {{Step::Data, Engine::nak()}}, "u1066", 1, false},
        {"done", {}, "u1066", 0, false},
        // Without data the select is the command.
        {"a select without data, unanswered", {{Step::Select, Engine::silence(), 3}}, "", 60, false},
        {"a select without data, polls unanswered", {{Step::Poll, Engine::silence(), 3}}, "", 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.scripts);
        t.ctx.delivery.reset();
        EXPECT_EQ(link.SendCom(kFunzioneTasti, c.data), c.result);
        EXPECT_EQ(t.ctx.delivery.notSent(), c.notSent);
        script({});
        EXPECT_EQ(link.SendCom(kFunzioneTasti, ""), 0);
    }
}

TEST_F(KeycodeLinkTest, TheSeventhBusyStatusGivesTheProfilesResult) {
    KeycodeLink mizar(t.ctx, LinkProfile{.traccia = true, .esitoOccupato = 200});
    mizar.setPort(&comm);
    script({{Step::Poll, Engine::status('C'), 7}});
    EXPECT_EQ(mizar.SendCom(kFunzioneTasti, "u1"), 200);
    // The busy H is the caller's to judge.
    bool busy = true;
    mizar.hOccupato = [&] { return busy; };
    script({{Step::Poll, Engine::status('H'), -1}});
    EXPECT_EQ(mizar.SendCom(kFunzioneTasti, "u1"), 200);
    EXPECT_EQ(events(), (Events{"select 100", "poll", "ack"}));
    busy = false;
    EXPECT_EQ(mizar.SendCom(kFunzioneTasti, "u1"), 0);
    EXPECT_EQ(mizar.StatoLink(), 0);
    link.setPort(&comm);  // back to the fixture's link
}

// The simulator's register busy over each command as often as the link selects it again
// (quilmera2-sim --busy N): six busy statuses, then the command is taken; a seventh is more
// than the link waits for.
TEST_F(KeycodeLinkTest, ARegisterBusyAsOftenAsTheLinkSelectsAgainIsWaitedFor) {
    script({});
    sim.engine.busyPolls = 6;
    EXPECT_EQ(link.SendCom(kFunzioneTasti, "u1"), 0);
    EXPECT_EQ(sim.engine.faults.timesAskedForTime(), 6);
    std::vector<std::string> taken(6, "100 (busy)");
    taken.push_back("100 u1");
    EXPECT_EQ(sim.engine.commands(), taken);

    script({});
    sim.engine.busyPolls = 7;
    EXPECT_EQ(link.SendCom(kFunzioneTasti, "u1"), 60);
    EXPECT_EQ(sim.engine.commands(), std::vector<std::string>(7, "100 (busy)"));
}

TEST_F(KeycodeLinkTest, StaleInputIsDroppedBeforeTheSelect) {
    script({});
    sim.inject("\x06\x15garbage");
    t.pump.doEvents();
    EXPECT_EQ(link.SendCom(kFunzioneRecord, "rX"), 0);
    EXPECT_EQ(events(), (Events{"select 110", "poll", "ack", "data rX", "eot"}));
    EXPECT_EQ(sim.engine.commands(), (std::vector<std::string>{"110 rX"}));
}

TEST_F(KeycodeLinkTest, ConnectionTest) {
    struct Case {
        const char* name;
        std::vector<Script> scripts;
        std::int32_t result;
        Events events;
        std::int64_t elapsedMs;
    };
    const Case cases[] = {
        {"status block and EOT", {}, 0, {"test", "ack"}, -1},
        {"any status character", {{Step::TestSelect, Engine::status('Z')}}, 0, {"test", "ack"}, -1},
        {"in pieces, high bits set", {{Step::TestSelect, Engine::raw("\x81" "01" "7" "0\x82" "A\x99\x83" "5").inPieces(3)},
          {Step::StatusAck, Engine::raw("\x84")}}, 0, {"test", "ack"}, -1},
        {"not a status block", {{Step::TestSelect, Engine::raw("0123456789")}}, 1, {"test"}, -1},
        {"no status block", {{Step::TestSelect, Engine::silence(), 3}}, 60, {"test", "test", "test"},
         3 * 2000 + 2 * 10},
        {"another byte for the EOT", {{Step::StatusAck, Engine::raw("X")}}, 10, {"test", "ack"}, -1},
        {"noise beside the status block and the EOT",
         {{Step::TestSelect, Engine::raw(kNoise + kStatusA + kNoise)},
          {Step::StatusAck, Engine::raw(kNoise + std::string(1, EOT) + kNoise)}},
         0, {"test", "ack"}, -1},
        {"no EOT in three windows", {{Step::StatusAck, Engine::silence()}}, 60, {"test", "ack"}, 20 + 3 * 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.scripts);
        const std::int64_t start = t.clock.monotonic;
        EXPECT_EQ(link.VerificaRegistratoreConnesso(false), c.result);
        if (c.elapsedMs >= 0) {
            EXPECT_EQ(elapsedSince(start), c.elapsedMs);
        }
        EXPECT_EQ(link.StatoLink(), 0);
        EXPECT_EQ(events(), c.events);
    }
    // With fNoTest nothing goes to the register.
    script({});
    EXPECT_EQ(link.VerificaRegistratoreConnesso(true), 0);
    EXPECT_EQ(events(), Events{});
}

// A port that is not open reaches the caller, as the control raised it; so does a call without
// a port. Either way the link is idle after it.
TEST_F(KeycodeLinkTest, AFailingPortLeavesTheLinkIdle) {
    comm.setPortOpen(false);
    try {
        (void)link.SendCom(kFunzioneTasti, "u1");
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), commerr::PortNotOpen);
    }
    EXPECT_EQ(link.StatoLink(), 0);
    EXPECT_THROW((void)link.VerificaRegistratoreConnesso(false), RunError);
    EXPECT_EQ(link.StatoLink(), 0);
    comm.setPortOpen(true);
    script({});
    EXPECT_EQ(link.SendCom(kFunzioneTasti, "u1"), 0);

    KeycodeLink unwired(t.ctx, LinkProfile{});
    EXPECT_THROW(unwired.SendCom(kFunzioneTasti, ""), RunError);
    EXPECT_THROW(unwired.VerificaRegistratoreConnesso(false), RunError);
    EXPECT_EQ(unwired.StatoLink(), 0);
    link.setPort(&comm);
}

// The register's record as quilmera2-sim shows it: an exchange's text is known only once its
// data frame came, which follows the select's status exchange (the poll, the status block and
// its ACK); until something else comes, the last command is still waiting for it.
TEST(KeycodeEngineRecord, ACommandWaitsForItsDataFrameThroughItsStatusExchange) {
    Engine engine;
    const auto statusExchange = [&](const std::string& function) {
        engine.feed(frameSelezione(function));
        engine.feed(framePoll());
        engine.feed(kAck);
    };
    statusExchange("110");
    EXPECT_TRUE(engine.awaitingData());
    engine.feed(frameDati("rPANE"));
    engine.feed(std::string(1, EOT));
    EXPECT_FALSE(engine.awaitingData());
    EXPECT_EQ(engine.commands(), (std::vector<std::string>{"110 rPANE"}));

    // A function without data: the next exchange shows that none came.
    statusExchange("001");
    EXPECT_TRUE(engine.awaitingData());
    statusExchange("110");
    engine.feed(frameDati("rLATTE"));
    EXPECT_EQ(engine.commands(), (std::vector<std::string>{"110 rPANE", "001", "110 rLATTE"}));
    EXPECT_FALSE(engine.awaitingData());
}

}  // namespace
}  // namespace q2::rch::keycode

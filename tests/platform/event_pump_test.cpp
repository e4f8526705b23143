#include "platform/event_pump.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace q2 {
namespace {

TEST(CallbackPump, RunsEachPollerOncePerTurnInOrder) {
    CallbackPump pump;
    std::string trace;
    pump.add([&] { trace += 'a'; });
    const int b = pump.add([&] { trace += 'b'; });
    pump.doEvents();
    pump.remove(b);
    pump.remove(12345);  // unknown ids are harmless
    pump.doEvents();
    EXPECT_EQ(trace, "aba");
}

TEST(CallbackPump, PollersMayChangeTheListWhileRunning) {
    CallbackPump pump;
    std::string trace;
    int self = 0, later = 0;
    self = pump.add([&] {
        trace += 'S';
        pump.remove(self);   // itself: the running copy stays valid
        pump.remove(later);  // one not yet run in this turn: it does not run
        pump.add([&] { trace += 'N'; });  // runs from the next turn
    });
    later = pump.add([&] { trace += 'L'; });

    pump.doEvents();
    EXPECT_EQ(trace, "S");
    pump.doEvents();
    EXPECT_EQ(trace, "SN");
}

TEST(CallbackPump, APollerThatYieldsIsNotReentered) {
    CallbackPump pump;
    int depth = 0, maxDepth = 0, others = 0;
    pump.add([&] {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (depth == 1) pump.doEvents();  // a wait inside a receive handler
        --depth;
    });
    pump.add([&] { ++others; });
    pump.doEvents();
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(others, 2);  // once in the nested turn, once in the outer one
}

TEST(CallbackPump, APollerThatThrowsRunsAgainNextTurn) {
    CallbackPump pump;
    int calls = 0;
    pump.add([&] {
        if (++calls == 1) throw std::runtime_error("porta chiusa");
    });
    EXPECT_THROW(pump.doEvents(), std::runtime_error);
    pump.doEvents();
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace q2

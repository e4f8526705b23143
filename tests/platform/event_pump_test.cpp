#include "platform/event_pump.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/fake_clock.h"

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

// A pipe whose read end a poller serves, taking every byte that comes.
struct PipeInput {
    PipeInput() {
        EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    }
    ~PipeInput() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void write(const std::string& bytes) const { EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    bool take() {
        char buf[64];
        const std::size_t before = taken.size();
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) taken.append(buf, std::size_t(n));
        return taken.size() != before;
    }
    int fds[2] = {-1, -1};
    std::string taken;
};

TEST(BlockingWait, InputArrivingMidWaitIsDispatchedAtOnce) {
    SystemClock clock;
    CallbackPump pump;
    PipeInput in;
    std::int64_t takenAt = 0;
    pump.addInput([&] {
        const bool took = in.take();
        if (took && takenAt == 0) takenAt = clock.monotonicMs();
        return took;
    }, [&] { return in.fds[0]; });

    const std::int64_t start = clock.monotonicMs();
    const std::int64_t deadline = start + 20'000;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        in.write("x");
    });
    const bool early = pump.waitUntil(clock, deadline);
    const std::int64_t returnedAt = clock.monotonicMs();
    peer.join();

    EXPECT_TRUE(early);
    EXPECT_EQ(in.taken, "x");
    // Delivered by the wait that was blocked, not at the deadline nor by a later turn.
    EXPECT_GE(takenAt, start);
    EXPECT_LT(returnedAt, deadline);
    EXPECT_LT(returnedAt - takenAt, 1'000);
}

TEST(BlockingWait, WithoutInputItReturnsAtItsDeadline) {
    SystemClock real;
    CallbackPump pump;
    PipeInput in;
    int turns = 0;
    pump.addInput([&] { ++turns; return in.take(); }, [&] { return in.fds[0]; });
    const std::int64_t deadline = real.monotonicMs() + 40;
    EXPECT_FALSE(pump.waitUntil(real, deadline));
    EXPECT_GE(real.monotonicMs(), deadline);
    EXPECT_EQ(turns, 1);  // it yields once and then blocks; it does not spin

    // On the fake clock the whole wait passes at once.
    test::FakeClock fake;
    const std::int64_t start = fake.monotonicMs();
    EXPECT_FALSE(pump.waitUntil(fake, start + 1'500));
    EXPECT_EQ(fake.monotonicMs(), start + 1'500);
    EXPECT_EQ(fake.waits, 1);
    // A deadline already past returns after one turn without waiting.
    EXPECT_FALSE(pump.waitUntil(fake, start));
    EXPECT_EQ(fake.monotonicMs(), start + 1'500);
}

TEST(BlockingWait, InputAlreadyThereEndsTheWaitWithoutMovingTheClock) {
    test::FakeClock clock;
    CallbackPump pump;
    PipeInput in;
    in.write("abc");
    pump.addInput([&] { return in.take(); }, [&] { return in.fds[0]; });
    const std::int64_t start = clock.monotonicMs();
    EXPECT_TRUE(pump.waitUntil(clock, start + 5'000));
    EXPECT_EQ(in.taken, "abc");
    EXPECT_EQ(clock.monotonicMs(), start);
    // Taken, it no longer wakes the next wait.
    EXPECT_FALSE(pump.waitUntil(clock, start + 5'000));
    EXPECT_EQ(clock.monotonicMs(), start + 5'000);
}

TEST(BlockingWait, AWatchWakesTheWaitOnlyWhileItLasts) {
    test::FakeClock clock;
    CallbackPump pump;
    PipeInput in;
    in.write("z");
    {
        ScopedWatch watch(pump, in.fds[0]);
        EXPECT_TRUE(pump.waitUntil(clock, clock.monotonicMs() + 1'000));
        EXPECT_EQ(clock.waits, 0);
    }
    EXPECT_FALSE(pump.waitUntil(clock, clock.monotonicMs() + 1'000));
    EXPECT_EQ(clock.waits, 1);
}

}  // namespace
}  // namespace q2

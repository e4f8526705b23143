// The tests' pump, which can play a register that answers every command as late as the link
// still takes the answer: with `late` on, a wait that something ends before its deadline
// ends only just before it, on the fake clock. With `onlyInWaits` too, a register simulator
// on the test's own thread answers only inside a wait longer than a pause, so a link that
// looks at the line, or pauses, before it waits finds nothing there yet. Off, it is the plain
// pump.
#pragma once

#include <cstdint>

#include "platform/event_pump.h"
#include "support/fake_clock.h"

namespace q2::test {

class LatePump : public CallbackPump {
public:
    bool late = false;
    bool onlyInWaits = false;
    // The longest wait taken for a pause between two commands rather than a wait for an answer.
    static constexpr std::int64_t kPauseMs = 100;
    // How long before the link's deadline the late answer comes: time enough for a
    // simulator on a thread of its own to hand over the rest of an answer sent in pieces.
    std::int64_t earlyByMs = 50;
    std::int64_t lateAnswers = 0;  // waits held to their deadline

    void doEvents() override {
        if (!late || !onlyInWaits || waiting_) CallbackPump::doEvents();
    }

    bool waitUntil(Clock& clock, std::int64_t deadlineMs) override {
        if (late && onlyInWaits && !waiting_ && deadlineMs - clock.monotonicMs() <= kPauseMs) {
            if (deadlineMs > clock.monotonicMs()) clock.waitForInput({}, deadlineMs - clock.monotonicMs());
            return false;
        }
        // A line that fails in the wait throws through it.
        struct Inside {
            bool& waiting;
            const bool outer = !waiting;
            ~Inside() {
                if (outer) waiting = false;
            }
        } inside{waiting_};
        waiting_ = true;
        const bool before = CallbackPump::waitUntil(clock, deadlineMs);
        auto* fake = dynamic_cast<FakeClock*>(&clock);
        if (late && before && fake != nullptr) {
            const std::int64_t held = deadlineMs - earlyByMs - fake->monotonicMs();
            if (held > 0) {
                fake->advance(static_cast<double>(held) / 1000.0);
                ++lateAnswers;
            }
        }
        return before;
    }

private:
    bool waiting_ = false;
};

}  // namespace q2::test

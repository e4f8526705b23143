// The one drain of what an earlier exchange left on a line: a scripted line on the fake clock
// for its caps, then the real serial port and TCP socket through it.
#include "platform/drain.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace q2 {
namespace {

// A line whose bytes come at set times of the fake clock.
struct ScriptedLine {
    test::FakeClock clock;
    std::vector<std::pair<std::int64_t, std::string>> script;  // at (ms after start), bytes
    std::int64_t start = clock.monotonic;
    int waits = 0;

    DrainSource source() {
        return DrainSource{[this] {
                               std::string out;
                               while (!script.empty() && script.front().first <= clock.monotonic - start) {
                                   out += script.front().second;
                                   script.erase(script.begin());
                               }
                               return out;
                           },
                           [this](std::int64_t deadline) {
                               ++waits;
                               std::int64_t until = deadline;
                               if (!script.empty()) until = std::min(until, start + script.front().first);
                               clock.monotonic = std::max(clock.monotonic, until);
                           },
                           clock};
    }
};

TEST(Drain, ThrowsAwayWhatWaitsWithinItsCaps) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::string>> script;
        DrainLimits limits;
        std::string bytes;
        std::size_t count;
        bool capped;
        std::size_t left;  // pieces still to come afterwards
        std::int64_t tookMs;
    };
    const std::string flood(64, 'F');
    const Case cases[] = {
        {"nothing", {}, {64, 0, 1000}, "", 0, false, 0, 0},
        {"what has come", {{0, "abc"}, {0, "de"}}, {64, 0, 1000}, "abcde", 5, false, 0, 0},
        {"without waiting, later bytes stay", {{0, "abc"}, {10, "de"}}, {64, 0, 1000}, "abc", 3, false, 1, 0},
        {"a byte cap", {{0, flood}, {0, flood}}, {100, 0, 1000}, std::string(100, 'F'), 128, true, 0, 0},
        {"a slow tail within the quiet time", {{0, "a"}, {30, "b"}, {60, "c"}}, {64, 50, 1000}, "abc", 3, false, 0,
         110},
        {"a byte after the quiet time stays", {{0, "a"}, {80, "b"}}, {64, 50, 1000}, "a", 1, false, 1, 50},
        {"a line that never goes quiet", {{0, "a"}, {40, "b"}, {80, "c"}, {120, "d"}, {160, "e"}}, {64, 50, 100},
         "abc", 3, true, 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLine line;
        line.script = c.script;
        const Drained d = drain(line.source(), c.limits);
        EXPECT_EQ(d.bytes, c.bytes);
        EXPECT_EQ(d.count, c.count);
        EXPECT_EQ(d.capped, c.capped);
        EXPECT_EQ(line.script.size(), c.left);
        EXPECT_EQ(line.clock.monotonic - line.start, c.tookMs);
        if (c.limits.quietMs == 0) {
            EXPECT_EQ(line.waits, 0);
        }
    }
}

}  // namespace
}  // namespace q2

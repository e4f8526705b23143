#include "platform/clock.h"

#include <ctime>

#include <gtest/gtest.h>

namespace q2 {
namespace {

TEST(SystemClock, ViewsOfTheTimeAgree) {
    SystemClock clock;
    const DateTime now = clock.now();
    const double seconds = clock.secondsSinceMidnight();
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 86400.0);
    // Both read the same local time: a second or two apart at most (unless midnight fell between).
    const double fromNow = now.hour * 3600.0 + now.minute * 60.0 + now.second;
    if (seconds > 2.0) {
        EXPECT_NEAR(seconds, fromNow, 2.0);
    }

    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
}

TEST(SystemClock, SleepMovesTheMonotonicClock) {
    SystemClock clock;
    const auto before = clock.monotonicMs();
    clock.sleepMs(15);
    clock.sleepMs(0);
    clock.sleepMs(-5);
    const auto after = clock.monotonicMs();
    EXPECT_GE(after - before, 15);
    EXPECT_LT(after - before, 5000);
}

}  // namespace
}  // namespace q2

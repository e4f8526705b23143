#include "core/echo.h"

#include <string>

#include <gtest/gtest.h>

namespace q2 {
namespace {

TEST(Echo, OnlyTheWholeCommandAtTheHeadIsTakenOff) {
    const std::string sent = "\x02" "0001011" "46" "\x03";
    struct Case {
        const char* name;
        std::string received;
        Echo echo;
        std::string left;
    } cases[] = {
        {"nothing", "", Echo::None, ""},
        {"the echo alone", sent, Echo::Whole, ""},
        {"the echo, then the answer", sent + "\x06\x02" "0001011" "00", Echo::Whole, "\x06\x02" "0001011" "00"},
        {"its first bytes", sent.substr(0, 4), Echo::Partial, sent.substr(0, 4)},
        // A reply names the same command but is not the command: it goes on as it came.
        {"a reply to it", "\x02" "0001011" "0000000\x03", Echo::None, "\x02" "0001011" "0000000\x03"},
        {"the answer first", "\x06" + sent, Echo::None, "\x06" + sent},
    };
    for (Case& c : cases) {
        std::string received = c.received;
        EXPECT_EQ(dropEcho(received, sent), c.echo) << c.name;
        EXPECT_EQ(received, c.left) << c.name;
    }
}

}  // namespace
}  // namespace q2

#include "core/echo.h"

#include <string>
#include <vector>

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

// What a link wrote, as a line that echoes hands it back: frames whole at the head, our ACK
// alone only on a line seen to echo (the register's ACK is the same byte), its echo awaited
// behind the register's bytes, and a frame that fails to come back where it was due ends it.
TEST(Echo, OwnWritesComeOffInTheOrderWritten) {
    const std::string frame = "\x02" "01E107401" "67" "\x03";
    const std::string reply = "\x02" "01000" "\x03";
    const std::string ack(1, '\x06');
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // "w:" a write, "r:" bytes received
        std::vector<std::string> left;   // what each read leaves
        bool echoes;
    };
    const Case cases[] = {
        {"a clean line", {"w:" + frame, "r:" + ack + reply}, {ack + reply}, false},
        {"the register's ACK is never taken for ours on a clean line",
         {"w:" + frame, "r:" + ack + reply, "w:" + ack, "r:" + ack}, {ack + reply, ack}, false},
        {"frame, then the answer", {"w:" + frame, "r:" + frame + ack + reply}, {ack + reply}, true},
        {"half the frame waits", {"w:" + frame, "r:" + frame.substr(0, 5), "r:" + frame.substr(5) + ack},
         {frame.substr(0, 5), ack}, true},
        {"our ACK after the register's reply",
         {"w:" + frame, "r:" + frame + ack, "w:" + ack, "r:" + reply, "w:" + ack, "r:" + ack + ack},
         {ack, reply, ""}, true},
        {"an ACK whose echo was drained is passed over",
         {"w:" + frame, "r:" + frame, "w:" + ack, "w:" + frame, "r:" + frame + ack}, {"", ack}, true},
        {"a line that stops echoing", {"w:" + frame, "r:" + frame, "w:" + ack, "w:" + frame, "r:" + reply},
         {"", reply}, false},
        // Our last ACK is still awaited, but our frame was due behind it: the ACK is the register's.
        {"a line that stops echoing, the register's ACK first",
         {"w:" + frame, "r:" + frame, "w:" + ack, "w:" + frame, "r:" + ack + reply}, {"", ack + reply}, false},
        {"our ACK and frame together", {"w:" + frame, "r:" + frame, "w:" + ack, "w:" + frame, "r:" + ack + frame + ack},
         {"", ack}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnWrites own;
        std::string received;
        std::size_t read = 0;
        for (const std::string& step : c.steps) {
            if (step.starts_with("w:")) {
                own.wrote(step.substr(2));
                continue;
            }
            received += step.substr(2);
            own.skip(received);
            ASSERT_LT(read, c.left.size());
            EXPECT_EQ(received, c.left[read++]);
            // What the link made of it is gone; the start of an echo stays for more.
            if (received != frame.substr(0, received.size()) || received.empty()) received.clear();
        }
        EXPECT_EQ(own.lineEchoes(), c.echoes);
    }
}

// Where no answer is ever one of our frames: our last frame coming back is ours also with one
// byte changed on the line (its first as written, told once all of it is there), and also
// behind bytes of the register's that made the line look quiet; a frame with two bytes
// changed, or its first, is not.
TEST(Echo, WhereNoAnswerIsOurFrameItsGarbledOrLateEchoIsOursToo) {
    const std::string frame = "\x02" "01E107401" "67" "\x03";
    std::string garbled = frame;
    garbled[5] = '?';
    std::string twice = garbled;
    twice[8] = '?';
    std::string first = frame;
    first[0] = '?';
    const std::string stale = "\x06\x02" "01000" "\x03";
    const std::string ack(1, '\x06');
    struct Case {
        const char* name;
        std::vector<std::string> steps;  // "w:" a write, "r:" bytes received, "x:" bytes the link reads
        std::string left;
        bool echoes;
    };
    const Case cases[] = {
        {"a byte changed", {"w:" + frame, "r:" + garbled + stale}, stale, true},
        {"a byte changed, in two pieces", {"w:" + frame, "r:" + garbled.substr(0, 7), "r:" + garbled.substr(7) + stale},
         stale, true},
        {"two bytes changed", {"w:" + frame, "r:" + twice}, twice, false},
        {"its first byte changed", {"w:" + frame, "r:" + first}, first, false},
        // A short answer a byte off our frame's start is read as it comes, never awaited.
        {"an answer a byte off our frame's start", {"w:" + frame, "r:\x02\x03"}, "\x02\x03", false},
        {"behind a stale answer", {"w:" + ack, "w:" + frame, "r:" + stale, "x:" + stale, "r:" + frame + ack}, ack,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnWrites own;
        own.ownFramesNeverAnswers();
        std::string received;
        for (const std::string& step : c.steps) {
            if (step.starts_with("w:")) own.wrote(step.substr(2));
            if (step.starts_with("x:")) received.erase(0, step.size() - 2);
            if (!step.starts_with("r:")) continue;
            received += step.substr(2);
            own.skip(received);
        }
        EXPECT_EQ(received, c.left);
        EXPECT_EQ(own.lineEchoes(), c.echoes);
    }
}

}  // namespace
}  // namespace q2

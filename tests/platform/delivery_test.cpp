// The delivery record: what of the last command left us, as the transports report it.
#include "platform/delivery.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace q2 {
namespace {

TEST(Delivery, TellsACommandThatNeverLeftWholeFromOneThatWent) {
    struct Case {
        const char* name;
        std::function<void(Delivery&)> reports;
        bool notSent;
    };
    const Case cases[] = {
        {"nothing written yet", [](Delivery&) {}, false},
        {"a write that left whole", [](Delivery& d) { d.wrote(10, 10); }, false},
        {"a write that left in part", [](Delivery& d) { d.wrote(10, 4); }, true},
        {"a write of which nothing left", [](Delivery& d) { d.wrote(10, 0); }, true},
        {"no connection for the command", [](Delivery& d) { d.failed(); }, true},
        {"whole, then thrown away on the line", [](Delivery& d) { d.wrote(10, 10), d.dropped(3); }, true},
        {"whole, and the discard found nothing", [](Delivery& d) { d.wrote(10, 10), d.dropped(0); }, false},
        // Each write is a command of its own: a later one never inherits an earlier one's fate.
        {"refused, then the next command went", [](Delivery& d) { d.failed(), d.wrote(5, 5); }, false},
        {"went, then the next command was refused", [](Delivery& d) { d.wrote(5, 5), d.failed(); }, true},
        // A command of several writes is whole only once all of it left.
        {"a batch half out", [](Delivery& d) { d.expect(10), d.wrote(5, 5); }, true},
        {"a batch all out", [](Delivery& d) { d.expect(10), d.wrote(5, 5), d.wrote(5, 5); }, false},
        {"a batch cut, then another write", [](Delivery& d) { d.expect(10), d.wrote(5, 0), d.wrote(5, 5); }, true},
        {"a batch refused midway", [](Delivery& d) { d.expect(10), d.wrote(5, 5), d.failed(); }, true},
        {"a batch out, then a new command", [](Delivery& d) { d.expect(4), d.wrote(4, 4), d.wrote(1, 0); }, true},
        {"reset for the next line", [](Delivery& d) { d.failed(), d.reset(); }, false},
        // A handshake carries no byte of the command, however it leaves.
        {"handshakes whole, the command still to go",
         [](Delivery& d) {
             d.expect(8);
             Handshake h(d);
             d.wrote(10, 10), d.wrote(4, 4);
         },
         true},
        {"a handshake cut, the command never written",
         [](Delivery& d) {
             d.expect(8);
             Handshake h(d);
             d.wrote(10, 3);
         },
         true},
        {"the command out between handshakes, the last one cut",
         [](Delivery& d) {
             d.expect(8);
             { Handshake h(d); d.wrote(10, 10); }
             d.wrote(8, 8);
             Handshake h(d);
             d.wrote(1, 0);
         },
         false},
        {"the command cut after a handshake", [](Delivery& d) {
             d.expect(8);
             { Handshake h(d); d.wrote(10, 10); }
             d.wrote(8, 5);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Delivery d;
        c.reports(d);
        EXPECT_EQ(d.notSent(), c.notSent);
    }
}

}  // namespace
}  // namespace q2

// The TCP stream to a Ditron register: one connection per batch, one command line at a
// time, each answered by a reply line that begins with "R".
#pragma once

#include <cstdint>
#include <string>

namespace q2 {

struct Context;

namespace ditroncmd {

class StreamLink {
public:
    explicit StreamLink(Context& ctx) : ctx_(ctx) {}

    std::int16_t TimeoutDitron = 5;  // seconds: the connection, and each send and reply
    bool ModoBatch = true;

    // Sends `testo` line by line (`InviaComandiSocket`): 0 every line acknowledged, 1 a line
    // not sent or refused (the reply is shown), 2 the register not reached or the connection
    // lost, 10 a reply longer than any reply, 60 no reply in time. A line not acknowledged
    // ends the batch: the lines after it are never sent.
    std::int32_t InviaComandiSocket(const std::string& testo);

private:
    Context& ctx_;
};

}  // namespace ditroncmd
}  // namespace q2

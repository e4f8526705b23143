// The TCP stream to a Ditron register: one connection per batch, one command line at a
// time, each answered by a reply line that begins with "R". Bytes that are no text (control
// bytes, bytes above 7Fh) before a reply line's first letter are a noisy line's, left before
// the reply or after the one before it: they are skipped and the line is judged.
#pragma once

#include <cstdint>
#include <string>

#include "core/answer.h"

namespace q2 {

struct Context;

namespace ditroncmd {

// The result codes of what became of an answer on the stream: no answer, a line never ended
// (whatever it began with), a connection lost or never made 60, a line that is no reply 1, a
// reply longer than any reply 10.
inline constexpr AnswerCodes kStreamCodes = [] {
    AnswerCodes codes;
    codes.unreadable = 1;
    codes.lineLost = 60;
    codes.notSent = 60;
    return codes;
}();

class StreamLink {
public:
    explicit StreamLink(Context& ctx) : ctx_(ctx) {}

    std::int16_t TimeoutDitron = 5;  // seconds: the connection, and each send and reply
    bool ModoBatch = true;

    // Sends `testo` line by line (`InviaComandiSocket`): 0 every line acknowledged, 1 a line
    // not sent, refused or answered with what is no reply (the reply is shown), 10 a reply
    // longer than any reply, 60 the register not reached (never passed over: nothing was
    // sent), the connection lost or no whole reply line in time. A line not acknowledged ends
    // the batch: the lines after it are never sent.
    std::int32_t InviaComandiSocket(const std::string& testo);

private:
    Context& ctx_;
};

}  // namespace ditroncmd
}  // namespace q2

// What became of a register's answer to one command, in the same few words on every link,
// and the one table from them to the result code the executor judges. A link says what
// happened (`Answer`); only resultCode() says what that means for the line, so the same
// fault reads the same in every family.
#pragma once

#include <cstdint>

namespace q2 {

class RunError;
struct Context;

enum class Answer : std::uint8_t {
    Confirmed,   // the register's own complete answer to this command says done
    Refused,     // the register answered this command with an error of its own
    Missing,     // nothing came within the time the command allows
    Late,        // the answer came only after the wait ended; it was dropped
    Cut,         // an answer began and stopped before its end mark or its length
    Unreadable,  // bytes that are no answer of the protocol (noise, a wrong checksum)
    Foreign,     // a well-formed answer, but to another command
    TooLong,     // more than the longest answer the protocol allows
    LineLost,    // the port failed or the connection closed during the exchange
    NotSent,     // the command surely never reached the register: nothing of it left us
};

// The result code of an answer: 0 when confirmed; `refusedCode` (the register's error,
// already turned into a result code by its family) when refused; 60 when missing, late or
// cut; 10 when unreadable, foreign or too long; 2 when the line was lost or nothing was sent.
std::int32_t resultCode(Answer answer, std::int32_t refusedCode = 1);

// A family's own table from what became of an answer to its result codes. Every entry starts
// as the shared code above; a family whose registers' codes are fixed otherwise (a silent
// line answering 2, noise answering 1) sets those entries once, in one constant of its own,
// and its links give every answer through it.
struct AnswerCodes {
    std::int32_t missing = 60;
    std::int32_t late = 60;
    std::int32_t cut = 60;
    std::int32_t unreadable = 10;
    std::int32_t foreign = 10;
    std::int32_t tooLong = 10;
    std::int32_t lineLost = 2;
    std::int32_t notSent = 2;

    std::int32_t operator()(Answer answer, std::int32_t refusedCode = 1) const;
};

// Raised from inside a link's wait when the exchange can go no further (more came than the
// longest answer, the connection closed): the link's entry gives resultCode() of it.
struct AnswerEnded {
    Answer answer;
};

// The port or the socket failed with `error` because the line itself is gone (the device hung
// up or was unplugged, an I/O error, the port not open): the answer is then lost with the
// line, never the register's refusal nor a fault of ours.
bool lineLost(const RunError& error);

// The link's word that the command it was given surely never reached the register where no
// transport could say so (no port to write on, a command file that could not be written or
// was taken back unread): the command is recorded as not sent in `ctx.delivery`, as a
// transport records a write that could not begin, and the family's code for it is given.
// Links report NotSent only through here.
std::int32_t notSent(Context& ctx, const AnswerCodes& codes = {});

// A short English name for traces and test output ("missing", "too long", ...).
const char* answerName(Answer answer);

}  // namespace q2

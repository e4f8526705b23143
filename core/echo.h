// A line that echoes hands each command back, byte for byte, ahead of the register's answer
// (a cable or converter that loops the transmit line onto the receive line). Where no answer
// of the protocol is ever the command itself, the echo is told by its bytes and skipped, so
// that our own command is never read as the register's answer to it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace q2 {

enum class Echo {
    None,     // what came is not our command
    Partial,  // what came so far is the start of our command: more must come to tell
    Whole,    // our command came back whole and has been taken off
};

// Looks at the head of `received` for the bytes just `sent`; takes them off when they are
// all there.
Echo dropEcho(std::string& received, std::string_view sent);

// What a link wrote that a line which echoes may still hand back: its frames, and the one-byte
// acknowledgements it sends the register. Each write is noted as it goes out (wrote()), and
// skip() takes off the head of what came every write that is there whole, in the order
// written; a write whose echo never came (a drain threw it away) is passed over once a later
// one comes back.
//
// The register sends one-byte acknowledgements too: a byte of ours alone is taken for an echo
// only on a line seen to echo (one of our frames came back whole). Its echo may come behind
// the register's bytes, so it is awaited until a frame of ours fails to come back where it
// was due: only then is the line taken not to echo (a clean line is found so at the register's
// first answer, and costs nothing). Our own acknowledgement coming back is therefore never
// acknowledged again.
class OwnWrites {
public:
    void wrote(std::string bytes);
    // Whole when something was taken off (more may follow in `received`), Partial when what
    // is left is the start of a write still awaited (more must come to tell), else None.
    Echo skip(std::string& received);
    bool lineEchoes() const { return echoes_; }
    // Where no answer of the register is ever one of our frames, nor one of them with a single
    // byte changed (every frame carries a check over its bytes, and no answer repeats the
    // command), our last frame coming back is taken off wherever the line was judged: also
    // behind bytes of the register's that came first and made the line look quiet (a stale
    // answer), and also, once all of it is there, with its first byte as written and one later
    // byte changed on the line. A link whose protocol is so says it once.
    void ownFramesNeverAnswers() { garbled_ = true; }
    // A new line, or one closed: nothing written on it is awaited.
    void forget();

private:
    // More than an acknowledgement or two and a frame are never awaited.
    static constexpr std::size_t kMaxAwaited = 4;
    // How `head` (the bytes at the head of what came) stands to `write`, one of ours.
    Echo compare(std::string_view head, const std::string& write) const;
    // Our writes still awaited, in the order written.
    Echo skipAwaited(std::string& received);
    // Nothing we wrote is awaited any longer: the line does not echo.
    void quiet();

    std::deque<std::string> awaited_;
    bool echoes_ = false;
    bool garbled_ = false;
    std::string lastFrame_;  // the last write of more than one byte
};

}  // namespace q2

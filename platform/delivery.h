// What of a command has left us for the register, kept where the bytes are written: the
// serial control, a TCP socket, the HTTP client report every write (or a write that could
// not begin) here, and the server reads it when it judges the line. A command that did not
// leave us whole (no connection, the port not open, a send refused before its end, bytes
// thrown away before they left the line) surely never reached the register as a command:
// no switch may pass that line over as done.
//
// Each write is a command of its own, so a later command never inherits an earlier one's
// fate; a link whose one command goes out in several writes (a batch of lines, each
// answered before the next) says so first with expect(), and the command is whole only
// once all of its bytes have left. The writes of a handshake around the command (a select,
// a poll, an acknowledgement, a key-lock turn) are made under a Handshake: they carry no
// byte of it, so the command is whole only once its own bytes left, however many
// handshakes went before them, and nothing after them makes it less so.
#pragma once

#include <cstddef>

namespace q2 {

class Delivery {
public:
    // A new line: nothing is known of its commands yet.
    void reset() { *this = Delivery{}; }

    // The next `bytes` bytes written are one command, however many writes carry them.
    void expect(std::size_t bytes) {
        reset();
        expected_ = bytes;
        declared_ = true;
    }

    // A transport wrote `sent` of the `size` bytes it was given.
    void wrote(std::size_t size, std::size_t sent) {
        if (size == 0) return;
        if (!open()) {
            reset();
            expected_ = size;
        }
        left_ += sent;
        if (sent < size) cut_ = true;
    }

    // A command could not begin or go on: the port not open, no connection, a send refused.
    void failed() {
        if (!open()) reset();
        cut_ = true;
    }

    // `bytes` of what was written were thrown away before they left the line.
    void dropped(std::size_t bytes) {
        if (bytes > 0) cut_ = true;
    }

    // The last command surely never reached the register whole.
    bool notSent() const { return cut_ || (declared_ && left_ < expected_); }

private:
    // A command declared by expect() stays the current one until all of it has left.
    bool open() const { return declared_ && left_ < expected_; }

    std::size_t expected_ = 0;
    std::size_t left_ = 0;
    bool declared_ = false;
    bool cut_ = false;
};

// While it lives, the writes reported leave the record as it was: they are a handshake of
// the link's, not bytes of the command, whether they leave whole, in part or not at all.
class Handshake {
public:
    explicit Handshake(Delivery& delivery) : delivery_(delivery), kept_(delivery) {}
    ~Handshake() { delivery_ = kept_; }
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;

private:
    Delivery& delivery_;
    Delivery kept_;
};

// One write of a transport, reported to `delivery` (if any) when it ends, however it ends:
// `done` counts the bytes that have left.
class WriteReport {
public:
    WriteReport(Delivery* delivery, std::size_t size) : delivery_(delivery), size_(size) {}
    ~WriteReport() {
        if (delivery_) delivery_->wrote(size_, done);
    }
    WriteReport(const WriteReport&) = delete;
    WriteReport& operator=(const WriteReport&) = delete;

    std::size_t done = 0;

private:
    Delivery* delivery_;
    std::size_t size_;
};

}  // namespace q2

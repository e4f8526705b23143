// Both sides of a raw pseudo-terminal for a register simulator: the driver opens the slave
// side by its path as its serial port, the simulator reads and writes the master side
// without blocking. Writes are flushed through the pty at once, so the driver's next look
// at its port sees them.
#pragma once

#include <string>

namespace q2::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }

    // Appends everything the driver has written so far.
    void readInto(std::string& rx);
    // Writes all the bytes (throws std::runtime_error when the pty is gone).
    void write(const std::string& bytes);
    // Waits at most `ms` for the driver to write.
    void waitForInput(int ms);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace q2::test

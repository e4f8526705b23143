// The pseudo-terminal of a serial register simulator: the driver opens the slave side by its
// path, raw, as a serial port; the simulator reads and writes the master side, without blocking.
#pragma once

#include <string>
#include <vector>

namespace q2::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }

    // Everything the driver has written so far.
    std::string readAvailable();
    // Writes all the bytes and makes the pty deliver them at once, so that the driver's next
    // look sees them; throws when the line is gone.
    void write(const std::string& bytes);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// The bytes cut into `pieces` pieces of (nearly) equal size, in order; none for no bytes.
std::vector<std::string> piecesOf(const std::string& bytes, int pieces);

}  // namespace q2::test

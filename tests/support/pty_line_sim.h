// The register's side of a pseudo-terminal, for the simulators of serial registers: the
// driver's port is the slave side (its path goes into [PORTS] COM<n> of QUILMERA2.INI).
// Both directions pass raw and unbuffered, so with a fake clock nothing depends on real time.
// (Named *_sim so that it builds into the simulators' library.)
#pragma once

#include <string>
#include <vector>

namespace q2::test {

class PtyLine {
public:
    PtyLine();
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // The descriptor to wait on for what the driver writes.
    int master() const { return master_; }
    // Everything the driver has written so far.
    std::string readAll();
    // Writes the bytes to the driver's port and makes the pty hand them over at once.
    void write(const std::string& bytes);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// `bytes` cut into `pieces` pieces of (nearly) equal size; none for no bytes.
std::vector<std::string> cutInPieces(const std::string& bytes, int pieces);

}  // namespace q2::test

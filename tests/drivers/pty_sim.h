// The pseudo-terminal a serial register simulator sits on: the driver's serial control
// opens the slave side by name (raw, so control bytes pass as data), the simulator reads
// and writes the master side without blocking.
#pragma once

#include <string>

namespace q2::test {

class PtySim {
public:
    PtySim();
    ~PtySim();
    PtySim(const PtySim&) = delete;
    PtySim& operator=(const PtySim&) = delete;

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // Writes every byte to the master and makes the pty deliver them to the slave at once.
    void write(const std::string& bytes);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace q2::test

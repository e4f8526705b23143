// quilmera2-sim as a process of its own beside the real binary: its output in a file, where it
// says how to point the server at it; SIGSTOP freezes the register it simulates (its serial
// line or its sockets stay open and nothing answers).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace q2::test {

class SimulatorProcess {
public:
    // Runs `binary` with `args`, its standard output and error into the file `output`.
    SimulatorProcess(const std::string& binary, std::vector<std::string> args, const std::string& output);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    void freeze();
    void thaw();
    // SIGUSR1: the register switched off and on, where the simulator can.
    void restart();

private:
    pid_t pid_ = -1;
};

// What follows `label` on the line of `text` that holds it; empty when none does.
std::string afterLabel(const std::string& text, const std::string& label);

// "KEY=value KEY=value" as lines of an INI section, each ended by CR LF.
std::string iniLines(const std::string& words);

}  // namespace q2::test

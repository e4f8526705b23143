// quilmera2-sim as a process of its own beside the real binary: its output in a file, where it
// says how to point the server at it; SIGSTOP freezes the register it simulates (its serial
// line or its sockets stay open and nothing answers).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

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

// Waits (20 s at most) until the simulator's output file says how to point the server at it:
// the words of its "QUILMERA2.INI: [PORTS]" line, empty when it did not.
std::string simulatorPorts(const std::string& output);
// A headless server's folders and settings in `dir` for a register of `model` on the ports
// `ports` names: nobody at the server, its log on, no connection check between receipts (so
// that the register meets only the receipts' own commands), `config` further lines of
// [CONFIG] (each ended by CR LF).
void setUpServerOnSimulator(const TempDir& dir, int model, const std::string& ports, const std::string& config = "");

// The commands a simulator's output file shows it received ("<- " lines), in order; none
// when the file is not there.
std::vector<std::string> simulatorReceived(const std::string& output);

}  // namespace q2::test

// What quilmera2-sim needs of a register simulator: starting it from the command line's
// options, telling where it listens, and the commands it received. Each family adds its
// simulators in a file of its own here (a start function each) and one row each to the
// table in main.cpp.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace q2::test {
class AnswerFault;
}

namespace q2::sim {

// The command line's "--name value" options.
using Options = std::map<std::string, std::string>;

// A simulator serving from threads of its own until it is destroyed.
class Running {
public:
    virtual ~Running() = default;
    // Where it listens and how to point the server at it, one line each.
    virtual std::vector<std::string> whereAndHow() const = 0;
    // The commands received since the last call, in order, one line each (UTF-8).
    virtual std::vector<std::string> received() = 0;
    // The fault switch "--fault" arms, so that the runner can tell whether it struck
    // (nullptr for a simulator that takes no fault).
    virtual const test::AnswerFault* faults() const { return nullptr; }
    // The register switched off and on (SIGUSR1), where the simulator can; false elsewhere.
    virtual bool restart() { return false; }
    // What the simulator has to tell of the commands received() last gave ("-- ..." lines),
    // each once; nothing for most.
    virtual std::vector<std::string> notes() { return {}; }
};

struct Simulator {
    const char* name;         // the command's first argument
    const char* description;  // one line for the usage text
    const char* options;      // its options, for the usage text
    // Throws std::invalid_argument for an option it does not take or a value it cannot use,
    // std::runtime_error when it cannot start.
    std::unique_ptr<Running> (*start)(const Options&);
};

// An option's whole-number value, or `deflt` when it is not given.
int numberOption(const Options& options, const std::string& name, int deflt);
// Throws std::invalid_argument for an option outside `known`.
void onlyOptions(const Options& options, std::initializer_list<const char*> known);
// Arms `faults` from "--fault kind[:match[:nth]]" when it is given, and from "--line echo",
// "--late", "--late-ack" and "--away MS:COMMAND[:N]" where they are; throws
// std::invalid_argument for a kind the simulator does not take. `ownOnly`: a simulator that
// spoils no answer and gives only the register's own (paper-out, refuse).
void armFault(test::AnswerFault& faults, const Options& options, bool ownOnly = false);
// How many times a register refuses or spoils each command, from an option such as "--nak N":
// 0 to 100, 0 when it is not given.
int timesOption(const Options& options, const std::string& name);

// The families' start functions.
std::unique_ptr<Running> startEpsonSerial(const Options& options);
std::unique_ptr<Running> startEpsonWeb(const Options& options);
std::unique_ptr<Running> startOlivettiRt(const Options& options);
std::unique_ptr<Running> startOlivettiEla16(const Options& options);
std::unique_ptr<Running> startOlivettiEla20(const Options& options);
std::unique_ptr<Running> startCustom(const Options& options);
std::unique_ptr<Running> startFramed(const Options& options);
std::unique_ptr<Running> startMicrelecSerial(const Options& options);
std::unique_ptr<Running> startMicrelecTcp(const Options& options);
std::unique_ptr<Running> startDitronSerial(const Options& options);
std::unique_ptr<Running> startDitronFile(const Options& options);
std::unique_ptr<Running> startDitronRest(const Options& options);
std::unique_ptr<Running> startDitronStream(const Options& options);
std::unique_ptr<Running> startSweda(const Options& options);
std::unique_ptr<Running> startSfera(const Options& options);
std::unique_ptr<Running> startSarema(const Options& options);
std::unique_ptr<Running> startRchPrintf(const Options& options);
std::unique_ptr<Running> startRchPrintfLan(const Options& options);
std::unique_ptr<Running> startRchKeycode(const Options& options);

}  // namespace q2::sim

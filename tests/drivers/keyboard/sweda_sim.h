// A Sweda register on the master side of a pseudo-terminal, for the tests of the Sweda
// keyboard drivers. The driver's port is the slave side (point [PORTS] COM<n> of
// QUILMERA2.INI at slavePath()).
//
// It collects bytes up to CR, records each message, and answers every message (the clear
// included) as scripted for the message's first characters, else with "OK" and CR. An
// answer is a list of pieces written one per poll; an empty list is silence. It runs in the
// test's own thread (its poll() is registered on the test's event pump); for a driver in
// another process runOnThread() polls from a thread of its own.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_tail.h"
#include "support/pty_pair.h"
#include "platform/event_pump.h"

namespace q2::test {

class SwedaSim {
public:
    explicit SwedaSim(CallbackPump& pump);
    ~SwedaSim();
    SwedaSim(const SwedaSim&) = delete;
    SwedaSim& operator=(const SwedaSim&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

    // How to answer the next `times` messages that begin with `prefix` (-1: all of them);
    // the longest prefix scripted wins, scripts of one prefix queue up.
    void on(const std::string& prefix, std::vector<std::string> pieces, int times = -1);
    void on(const std::string& prefix, const std::string& answer, int times = -1) {
        on(prefix, std::vector<std::string>{answer}, times);
    }
    void clearScripts() { scripts_.clear(); }

    // Writes bytes to the driver's port at once, as if the register had sent them late.
    void inject(const std::string& bytes);

    std::vector<std::string> messages;  // every message received, without its CR
    // The register begins its error lines with "E" (model 24), not "DE".
    bool errorsWithE = false;
    // Spoils the answer to a message chosen by its text (the unscripted "OK" answers only);
    // an echo hands every message from the chosen one on back ahead of its answer, scripted
    // or not, silence included.
    AnswerFault faults;
    // Shapes the unscripted answers through `faults`; the bench points it at its clock.
    FaultTail tail{faults};
    // A scripted answer written whole goes through `tail` too, so that it comes as late as
    // the unscripted ones (quilmera2-sim, where lateness is the fault switch's).
    bool shapeScripted = false;
    void clearRecord() { messages.clear(); }

    void poll();
    void runOnThread(std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread();
    template <class F>
    auto paused(F&& f) {
        return thread_.paused(std::forward<F>(f));
    }

private:
    struct Script {
        std::vector<std::string> pieces;
        int times;
    };
    void receive();
    void answer(const std::string& message);

    CallbackPump& pump_;
    int pollerId_ = 0;
    PtyPair pty_;
    std::string rx_;
    std::deque<std::string> out_;
    std::map<std::string, std::deque<Script>> scripts_;
    PollThread thread_;  // declared last: it stops before the rest goes
};

}  // namespace q2::test

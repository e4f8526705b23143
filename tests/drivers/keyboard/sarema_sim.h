// A Sarema-type register (models 3, 19 and 33) on the master side of a pseudo-terminal,
// for the tests of the Sarema keystroke link and its drivers. The driver's port is the
// slave side (point [PORTS] COM<n> of QUILMERA2.INI at slavePath()).
//
// It reads byte by byte, noting when each byte came (on the clock it is given), rebuilds the
// CR LF lines, and answers nothing but flow control: after each byte it may say busy and
// then ready (on the next poll, or in the same write), or go busy for good after a given
// byte. It runs in the test's own thread (its poll() is registered on the test's event
// pump); for a driver in another process runOnThread() polls from a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/event_pump.h"
#include "support/pty_pair.h"

namespace q2::test {

class SaremaSim {
public:
    // `clock`: when each byte arrived; nullptr for the real clock.
    explicit SaremaSim(CallbackPump& pump, Clock* clock = nullptr);
    ~SaremaSim();
    SaremaSim(const SaremaSim&) = delete;
    SaremaSim& operator=(const SaremaSim&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

    enum class Pacing {
        Silent,             // never a flow-control byte
        BusyThenReady,      // busy after each byte, ready on the next poll
        BusyAndReadyAtOnce, // busy and ready in one write after each byte
        BusyThenReadyLate,  // busy after each byte, ready `late` after it (readyLate())
    };
    // How the register answers each byte; `busy` and `ready` are the bytes it says it with
    // (XOFF or CR, XON or VT).
    void pace(Pacing pacing, char busy = '\x13', char ready = '\x11');
    // Busy after each byte, and ready `late` after it on the simulator's clock: a register
    // that takes as long over every key as the link waits for its ready.
    void readyLate(std::chrono::milliseconds late, char busy = '\x13', char ready = '\x11');
    // After the `n`-th byte from now the register says busy and then nothing more.
    void stallAfter(std::size_t n, char busy = '\x13');
    // Writes bytes to the driver's port at once, as if the register had sent them unasked.
    void inject(const std::string& bytes);

    struct Arrival {
        char byte;
        std::int64_t ms;  // the clock's monotonic time when the poll took it
    };
    std::vector<Arrival> arrivals;   // every byte received
    std::vector<std::string> lines;  // every complete line, without its CR LF
    const std::string& partial() const { return rx_; }  // bytes after the last line end
    void clearRecord();

    void poll();
    void runOnThread(std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread();
    template <class F>
    auto paused(F&& f) {
        return thread_.paused(std::forward<F>(f));
    }

private:
    void answer();

    CallbackPump& pump_;
    SystemClock realClock_;
    Clock& clock_;
    int pollerId_ = 0;
    PtyPair pty_;
    std::string rx_;
    std::deque<std::string> out_;
    Pacing pacing_ = Pacing::BusyThenReady;
    char busy_ = '\x13', ready_ = '\x11';
    std::size_t stallIn_ = 0;  // bytes left before the stall; 0: none scripted
    bool stalled_ = false;
    std::int64_t lateMs_ = 0;
    std::int64_t readyDueMs_ = -1;  // when the late ready goes; -1: none waits
    PollThread thread_;  // declared last: it stops before the rest goes
};

}  // namespace q2::test

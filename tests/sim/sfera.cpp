// The SFERA register's simulator as quilmera2-sim runs it.
#include <chrono>
#include <cstdio>

#include "drivers/keyboard/sfera_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

// A frame as one line: "K" and its key codes in hex, "!P" and its text, "|".
std::string shown(const std::string& frame) {
    if (frame.starts_with("!P")) {
        const std::string text = frame.substr(2);
        return "!P " + toUtf8(text.substr(0, text.find('\0')));
    }
    std::string line = frame.substr(0, 1);
    for (std::size_t i = 1; i < frame.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(frame[i]));
        line += hex;
    }
    return line;
}

class Sfera : public Running {
public:
    explicit Sfera(const Options& options) : sim_(pump_) {
        armFault(sim_.faults, options);
        // --nak N: each frame refused (NAK) on its first N sends.
        sim_.naksFirst = timesOption(options, "nak");
        // Long enough for any session by hand; the simulator stops when quilmera2-sim does.
        sim_.runOnThread(std::chrono::hours(24 * 365));
    }
    ~Sfera() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        return {"SFERA register, model 8, on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(), "settings store, [CONFIG]: MODEL=8 COMPORT=3"};
    }

    std::vector<std::string> received() override {
        return sim_.paused([this] {
            std::vector<std::string> out;
            for (; shown_ < sim_.frames.size(); ++shown_) out.push_back(shown(sim_.frames[shown_]));
            return out;
        });
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::SferaSim sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startSfera(const Options& options) {
    onlyOptions(options, {"fault", "late", "away", "nak"});
    return std::make_unique<Sfera>(options);
}

}  // namespace q2::sim

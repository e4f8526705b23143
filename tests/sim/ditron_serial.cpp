// The Ditron register's simulator as quilmera2-sim runs it.
#include <chrono>
#include <stdexcept>
#include <string>

#include "drivers/ditron_serial/ditron_sim.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

constexpr auto kForever = std::chrono::hours(24 * 365);

// The simulator knows a frame by its kind alone: "--fault kind:COMMAND" whose COMMAND no kind
// holds (a description's text, a byte) would wait for a frame that never comes.
void refuseUnmatchable(const Options& options) {
    const auto it = options.find("fault");
    if (it == options.end()) return;
    const std::size_t colon = it->second.find(':');
    if (colon == std::string::npos) return;
    std::string match = it->second.substr(colon + 1);
    if (const std::size_t count = match.rfind(':'); count != std::string::npos) match.resize(count);
    for (const std::string& kind : test::DitronSim::kinds())
        if (kind.find(match) != std::string::npos) return;
    std::string known;
    for (const std::string& kind : test::DitronSim::kinds()) known += (known.empty() ? "" : ", ") + kind;
    throw std::invalid_argument("--fault: " + match + " names no frame: this register's frames are matched by kind only (" +
                                known + ")");
}

// A payload as a line: its kind, then its bytes in decimal.
std::string described(const std::string& payload) {
    std::string s = test::DitronSim::kindOf(payload) + ":";
    for (unsigned char c : payload) s += " " + std::to_string(c);
    return s;
}

class DitronSerial : public Running {
public:
    DitronSerial(int model, const Options& options) : model_(model), sim_(pump_) {
        armFault(sim_.faults, options);
        // --nak N: each frame refused (NAK) on its first N sends.
        sim_.naksFirst = timesOption(options, "nak");
        sim_.runOnThread(std::chrono::milliseconds(2), kForever);
    }
    ~DitronSerial() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        return {"Ditron register, model " + m + ", on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(),
                "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }

    std::vector<std::string> received() override {
        return sim_.paused([this] {
            std::vector<std::string> out;
            for (; shown_ < sim_.frames.size(); ++shown_) {
                const auto& f = sim_.frames[shown_];
                out.push_back(f.bccOk ? described(f.payload) : "bad check byte: " + described(f.raw));
            }
            return out;
        });
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    int model_;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::DitronSim sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startDitronSerial(const Options& options) {
    onlyOptions(options, {"model", "fault", "line", "late", "away", "nak"});
    const int model = numberOption(options, "model", 10);
    if (model != 1 && model != 10 && model != 17 && model != 29) throw std::invalid_argument("--model: 1, 10, 17 or 29");
    // Only model 17's link sends a refused frame again.
    if (options.count("nak") && model != 17) throw std::invalid_argument("--nak: model 17");
    refuseUnmatchable(options);
    return std::make_unique<DitronSerial>(model, options);
}

}  // namespace q2::sim

// The Sarema-type registers' simulator (models 3, 19 and 33) as quilmera2-sim runs it.
#include <chrono>
#include <stdexcept>

#include "drivers/keyboard/sarema_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

class Sarema : public Running {
public:
    Sarema(int model, std::chrono::milliseconds late) : model_(model), sim_(pump_) {
        if (late.count() > 0) sim_.readyLate(late);
        // Long enough for any session by hand; the simulator stops when quilmera2-sim does.
        sim_.runOnThread(std::chrono::hours(24 * 365));
    }
    ~Sarema() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        return {"Sarema-type register, model " + m + ", on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(),
                "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }

    std::vector<std::string> received() override {
        return sim_.paused([this] {
            std::vector<std::string> out;
            for (; shown_ < sim_.lines.size(); ++shown_) out.push_back(toUtf8(sim_.lines[shown_]));
            return out;
        });
    }

private:
    int model_;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::SaremaSim sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startSarema(const Options& options) {
    onlyOptions(options, {"model", "late"});
    const int model = numberOption(options, "model", 33);
    if (model != 3 && model != 19 && model != 33) throw std::invalid_argument("--model: 3, 19 or 33");
    // --late MS: busy after each byte, ready MS later.
    const int late = numberOption(options, "late", 0);
    if (late < 0 || late > 600000) throw std::invalid_argument("--late: 0 to 600000 milliseconds");
    return std::make_unique<Sarema>(model, std::chrono::milliseconds(late));
}

}  // namespace q2::sim

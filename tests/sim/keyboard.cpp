// The keyboard-emulation registers' simulators as quilmera2-sim runs them.
#include <chrono>
#include <stdexcept>
#include <string>

#include "drivers/keyboard/sweda_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

class Sweda : public Running {
public:
    Sweda(int model, const Options& options) : model_(model), sim_(pump_) {
        // Model 24 begins its error lines with "E".
        sim_.errorsWithE = model == 24;
        armFault(sim_.faults, options);
        // "--subtotal-first COMMAND": the first message that begins with COMMAND is answered
        // with the error that asks for a subtotal first (3), and the subtotal that follows is
        // refused (1), each as late as --late says: the driver clears each error line, sends
        // the subtotal and then the message again.
        if (const auto it = options.find("subtotal-first"); it != options.end()) {
            if (it->second.empty()) throw std::invalid_argument("--subtotal-first: the command it answers");
            const std::string error = model == 24 ? "E" : "DE";
            sim_.shapeScripted = true;
            sim_.on(it->second, error + "3\r", 1);
            for (const char* subtotal : {"KRST", "KXST"}) sim_.on(subtotal, error + "1\r", 1);
        }
        // Long enough for any session by hand; the simulator stops when quilmera2-sim does.
        sim_.runOnThread(std::chrono::hours(24 * 365));
    }
    ~Sweda() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        return {"Sweda register, model " + m + ", on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(),
                "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }

    std::vector<std::string> received() override {
        return sim_.paused([this] {
            std::vector<std::string> out;
            for (; shown_ < sim_.messages.size(); ++shown_) out.push_back(toUtf8(sim_.messages[shown_]));
            return out;
        });
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    int model_;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::SwedaSim sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startSweda(const Options& options) {
    onlyOptions(options, {"model", "fault", "late", "away", "subtotal-first"});
    const int model = numberOption(options, "model", 2);
    if (model != 2 && model != 11 && model != 21 && model != 24)
        throw std::invalid_argument("--model: 2, 11, 21 or 24");
    return std::make_unique<Sweda>(model, options);
}

}  // namespace q2::sim

// The framed-protocol registers of other makers as quilmera2-sim runs them, each on a
// pseudo-terminal: Dataprocess (5), Wincor-Nixdorf (7), Fasy (12), Compass (13), Fasy EKO
// (14) and Italiana Macchi (23).
#include <chrono>
#include <stdexcept>
#include <type_traits>

#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/enq_register_sim.h"
#include "drivers/framed/fasy_register_sim.h"
#include "drivers/framed/macchi_register_sim.h"
#include "platform/cp1252.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

// "--enq KIND:COMMAND" (models 7 and 14): a fault of the line aimed at one command, COMMAND the
// whole text of a frame. noise-00, noise-ff, noise-01: that byte just ahead of the register's
// message after the answer to COMMAND (the message that carries the next command); old-N: a
// copy of the message it sent N messages before that one in its place ahead of it; restart: the
// register switched off and on as COMMAND's frame comes; spoil: COMMAND's frame spoiled.
void armEnq(test::EnqRegisterSim& sim, const Options& options) {
    const auto it = options.find("enq");
    if (it == options.end()) return;
    const std::string& value = it->second;
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 == value.size())
        throw std::invalid_argument("--enq KIND:COMMAND");
    const std::string kind = value.substr(0, colon);
    const std::string command = cp(value.substr(colon + 1));
    if (kind == "restart") {
        sim.restartAt = command;
    } else if (kind == "spoil") {
        sim.spoilAt = command;
    } else if (kind == "noise-00" || kind == "noise-ff" || kind == "noise-01") {
        sim.aheadAfter = command;
        sim.ahead = std::string(1, static_cast<char>(std::stoi(kind.substr(6), nullptr, 16)));
    } else if (kind.rfind("old-", 0) == 0 && kind.size() > 4 &&
               kind.find_first_not_of("0123456789", 4) == std::string::npos && kind.size() <= 6) {
        sim.aheadAfter = command;
        sim.aheadOld = std::stoi(kind.substr(4));
    } else {
        throw std::invalid_argument("--enq: noise-00, noise-ff, noise-01, old-N, restart or spoil");
    }
}

template <class Sim>
class Framed : public Running {
public:
    Framed(int model, const Options& options) : model_(model), sim_(nullptr) {
        armFault(sim_.faults, options);
        // --nak N: each command refused (NAK) on its first N tries (model 12).
        if constexpr (requires { sim_.naksFirst; }) sim_.naksFirst = timesOption(options, "nak");
        if constexpr (std::is_same_v<Sim, test::EnqRegisterSim>) armEnq(sim_, options);
        // It answers as long as it runs: a register answering late keeps a server busy for
        // minutes, well past the tests' own two.
        sim_.runOnThread(std::chrono::hours(24 * 365));
    }
    ~Framed() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        return {"register of model " + m + " on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(),
                "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }

    std::vector<std::string> received() override {
        return sim_.paused([this] {
            const std::vector<std::string> all = sim_.commands();
            std::vector<std::string> out;
            for (; shown_ < all.size(); ++shown_) out.push_back(toUtf8(all[shown_]));
            return out;
        });
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

    // Models 7 and 14: its first message after it carries the number of its last before.
    bool restart() override {
        if constexpr (std::is_same_v<Sim, test::EnqRegisterSim>) {
            return sim_.paused([this] {
                sim_.restart(true, false);
                return true;
            });
        } else {
            return false;
        }
    }

private:
    int model_;
    Sim sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startFramed(const Options& options) {
    onlyOptions(options, {"model", "fault", "line", "late", "away", "nak", "enq"});
    const int model = numberOption(options, "model", 7);
    // Only these simulators hand back what the server writes.
    if (options.count("line") && model != 5 && model != 12 && model != 23)
        throw std::invalid_argument("--line echo: models 5, 12 and 23");
    // Only model 12's link sends a refused frame again.
    if (options.count("nak") && model != 12) throw std::invalid_argument("--nak: model 12");
    if (options.count("enq") && model != 7 && model != 14) throw std::invalid_argument("--enq: models 7 and 14");
    switch (model) {
        case 5: return std::make_unique<Framed<test::DataprocessRegisterSim>>(5, options);
        case 7: return std::make_unique<Framed<test::EnqRegisterSim>>(7, options);
        case 12: return std::make_unique<Framed<test::FasyRegisterSim>>(12, options);
        case 13: return std::make_unique<Framed<test::CompassRegisterSim>>(13, options);
        case 14: return std::make_unique<Framed<test::EnqRegisterSim>>(14, options);
        case 23: return std::make_unique<Framed<test::MacchiRegisterSim>>(23, options);
        default: throw std::invalid_argument("--model: 5, 7, 12, 13, 14 or 23");
    }
}

}  // namespace q2::sim

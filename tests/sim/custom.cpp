// The Custom printers' simulator as quilmera2-sim runs it: on a pseudo-terminal (models 20 and
// 40) or on a loopback port (model 27).
#include <stdexcept>

#include "core/fields.h"
#include "drivers/custom/custom_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

class Custom : public Running {
public:
    Custom(int model, const Options& options)
        : model_(model),
          sim_(model == 27 ? std::make_unique<test::CustomSim>(test::CustomSim::Tcp{})
                           : std::make_unique<test::CustomSim>(pump_)) {
        armFault(sim_->faults, options);
        // --nak N: each command refused (NAK) on its first N sends.
        sim_->naksFirst = timesOption(options, "nak");
        // --unreadable N: each reply sent unreadable N times, then whole when asked once more.
        sim_->unreadableFirst = timesOption(options, "unreadable");
        // The journal of the last receipt the printer names (1004, lines 120 to 122 by 8006)
        // holds a sale and its total, the one 1017 gives: a LASTSCO query finds it there.
        sim_->giornale[120] = fitted("ACQUA", 22) + "     12,50";
        sim_->giornale[121] = fitted("TOTALE", 22) + "     12,50";
        if (model != 27) sim_->runOnThread();
    }
    ~Custom() override { sim_->stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        if (model_ == 27) {
            const std::string port = std::to_string(sim_->port());
            return {"Custom RT printer, model 27, on 127.0.0.1:" + port,
                    "settings store, [CONFIG]: MODEL=27 IP=127.0.0.1 TCPPORT=" + port};
        }
        return {"Custom printer, model " + m + ", on the pty " + sim_->slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_->slavePath(),
                "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }

    std::vector<std::string> received() override {
        const auto frames = sim_->frames();
        std::vector<std::string> out;
        for (; shown_ < frames.size(); ++shown_) {
            const auto& f = frames[shown_];
            out.push_back(toUtf8(f.checksumOk ? f.kind + "/" + f.dati : "bad checksum: " + f.raw));
        }
        return out;
    }

    const test::AnswerFault* faults() const override { return &sim_->faults; }

private:
    int model_;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    std::unique_ptr<test::CustomSim> sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startCustom(const Options& options) {
    onlyOptions(options, {"model", "fault", "late", "late-ack", "away", "nak", "unreadable"});
    const int model = numberOption(options, "model", 40);
    if (model != 20 && model != 27 && model != 40) throw std::invalid_argument("--model: 20, 27 or 40");
    return std::make_unique<Custom>(model, options);
}

}  // namespace q2::sim

// The Olivetti field-frame registers' simulator as quilmera2-sim runs it: the GES/RT registers,
// the ELA 2.0 register (model 15), which answers its commands the same way, and the ELA 1.6
// register (model 9) on the same field frame.
#include <chrono>
#include <stdexcept>

#include "drivers/olivetti_rt/field_frame.h"
#include "drivers/olivetti_rt/olivetti_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

constexpr auto kForever = std::chrono::hours(24 * 365);

bool overTcp(int model) { return model == 36 || model == 44; }

class OlivettiRegister : public Running {
public:
    OlivettiRegister(int model, int port, const std::string& fault, const std::string& late, const std::string& askTime,
                     const std::string& away)
        : model_(model),
          sim_(pump_, overTcp(model) ? test::OlivettiSim::Transport::Tcp : test::OlivettiSim::Transport::Serial,
               {}, port) {
        // The ELA 2.0 register's statuses are all one error to its driver: no paper out.
        if (model == 15) sim_.faults.gives({test::Fault::Refuse});
        if (!fault.empty()) sim_.faults.armFromOption(fault);
        // --late MS[:COMMAND]: the acknowledgement and the reply of every command, together.
        if (!late.empty()) sim_.faults.answerLateFromOption(late);
        // --ask-time MS: while an answer is held late, an XOFF every MS, each starting the
        // link's wait again (the answer still comes when --late says); while the register is
        // away (--away), an XOFF every MS in place of silence, and still no answer.
        if (!askTime.empty()) {
            if (late.empty() && away.empty()) throw std::invalid_argument("--ask-time: with --late or --away only");
            sim_.faults.askForTimeFromOption(askTime, std::string(1, olivetti::XOFF));
        }
        // --away MS:COMMAND[:N]: from that command on, nothing answered for MS.
        if (!away.empty()) sim_.faults.awayFromOption(away);
        sim_.runOnThread(std::chrono::duration_cast<std::chrono::seconds>(kForever));
    }
    ~OlivettiRegister() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        if (overTcp(model_)) {
            const std::string port = std::to_string(sim_.port());
            return {"Olivetti RT register, model " + m + ", on 127.0.0.1:" + port,
                    "settings store, [CONFIG]: MODEL=" + m + " IP=127.0.0.1 TCPPORT=" + port};
        }
        return {"Olivetti register, model " + m + ", on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(), "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }

    std::vector<std::string> received() override {
        return sim_.paused([this] {
            std::vector<std::string> out;
            const std::vector<std::string> all = sim_.commands();
            for (; shown_ < all.size(); ++shown_)
                out.push_back(toUtf8(sim_.frames[shown_].sumOk ? all[shown_] : "bad sum: " + sim_.frames[shown_].raw));
            return out;
        });
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    int model_;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::OlivettiSim sim_;
    std::size_t shown_ = 0;
};

// --fault kind[:match[:nth]]: the answer to spoil (the command as "<command>|<field>...").
std::string faultOption(const Options& options) {
    const auto it = options.find("fault");
    return it == options.end() ? std::string() : it->second;
}

// The value of --NAME ("" when not given): --late MS[:COMMAND], every answer MS after its
// command; --ask-time MS, an XOFF every MS while an answer is held or the register is away;
// --away MS:COMMAND[:N].
std::string option(const Options& options, const char* name) {
    const auto it = options.find(name);
    return it == options.end() ? std::string() : it->second;
}

}  // namespace

std::unique_ptr<Running> startOlivettiRt(const Options& options) {
    onlyOptions(options, {"model", "port", "fault", "late", "ask-time", "away"});
    const int model = numberOption(options, "model", 35);
    if (model != 16 && model != 35 && model != 36 && model != 43 && model != 44)
        throw std::invalid_argument("--model: 16, 35, 36, 43 or 44");
    const int port = numberOption(options, "port", 0);
    if (port < 0 || port > 65535) throw std::invalid_argument("--port: 0 to 65535");
    return std::make_unique<OlivettiRegister>(model, port, faultOption(options), option(options, "late"),
                                              option(options, "ask-time"), option(options, "away"));
}

std::unique_ptr<Running> startOlivettiEla20(const Options& options) {
    onlyOptions(options, {"fault", "late", "ask-time", "away"});
    return std::make_unique<OlivettiRegister>(15, 0, faultOption(options), option(options, "late"),
                                              option(options, "ask-time"), option(options, "away"));
}

// The ELA 1.6 register (model 9) speaks the same field frame on its serial line.
std::unique_ptr<Running> startOlivettiEla16(const Options& options) {
    onlyOptions(options, {"fault", "late", "ask-time", "away"});
    return std::make_unique<OlivettiRegister>(9, 0, faultOption(options), option(options, "late"),
                                              option(options, "ask-time"), option(options, "away"));
}

}  // namespace q2::sim

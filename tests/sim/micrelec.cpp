// The Micrelec registers' simulators as quilmera2-sim runs them.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "drivers/micrelec/micrelec_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

// The commands received since the last look, once each.
std::vector<std::string> newCommands(const test::MicrelecRegister& sim, std::size_t& shown) {
    const std::vector<std::string> all = sim.commands();
    std::vector<std::string> out;
    for (; shown < all.size(); ++shown) out.push_back(toUtf8(all[shown]));
    return out;
}

// "--fault kind[:match[:nth]]" spoils the answer to that command (see AnswerFault); "--away
// MS:COMMAND[:N]" leaves every command unanswered for MS from that one on.
void armFault(test::MicrelecRegister& sim, const Options& options) {
    const auto it = options.find("fault");
    if (it != options.end()) sim.faults.armFromOption(it->second);
    if (const auto away = options.find("away"); away != options.end()) sim.faults.awayFromOption(away->second);
}

// An option "MS[:COMMAND]": the milliseconds (1 to 600000) and the command, empty when none.
std::pair<int, std::string> msAndCommand(const Options& options, const std::string& name) {
    const std::string& value = options.at(name);
    const std::size_t colon = value.find(':');
    int ms = 0;
    try {
        ms = std::stoi(value.substr(0, colon));
    } catch (const std::exception&) {
        throw std::invalid_argument("--" + name + ": milliseconds[:command]");
    }
    if (ms <= 0 || ms > 600000) throw std::invalid_argument("--" + name + ": 1 to 600000 milliseconds");
    return {ms, colon == std::string::npos ? std::string() : value.substr(colon + 1)};
}

// "--late MS[:COMMAND]": every answer MS after its command, from the first command beginning
// with COMMAND on (a register as slow as its link allows).
void armLate(test::MicrelecRegister& sim, const Options& options) {
    if (!options.contains("late")) return;
    const auto [ms, from] = msAndCommand(options, "late");
    sim.answerLate(ms, from);
}

// "--refuse TIMES[:COMMAND]": from the first command beginning with COMMAND on (the first one
// when none is given), each command refused (the error 01) the first TIMES times it comes, then
// answered as the other switches say; the link sends a refused command again, up to its tries.
// The times (1 to 100) and the command; nothing when the switch is not given.
std::optional<std::pair<int, std::string>> refusals(const Options& options) {
    const auto it = options.find("refuse");
    if (it == options.end()) return std::nullopt;
    const std::string& value = it->second;
    const std::size_t colon = value.find(':');
    int times = 0;
    try {
        times = std::stoi(value.substr(0, colon));
    } catch (const std::exception&) {
        throw std::invalid_argument("--refuse: times[:command]");
    }
    if (times <= 0 || times > 100) throw std::invalid_argument("--refuse: 1 to 100 times");
    return std::pair{times, colon == std::string::npos ? std::string() : value.substr(colon + 1)};
}

// "--closure-number none": every reply to the closure's number ("i/"; "0/" on model 49) holds
// no number, so that the close asks the receipt's and the closure's numbers again, every round
// its driver takes.
void armClosureNumber(test::MicrelecRegister& sim, int model, const Options& options) {
    const auto it = options.find("closure-number");
    if (it == options.end()) return;
    if (it->second != "none") throw std::invalid_argument("--closure-number: none");
    if (model == 49) sim.on("0/", test::MicrelecAnswer::fields({"A"}));
    else sim.on("i/", test::MicrelecAnswer::fields({"0", "0", "A", "0", "0", "0", "0", "0", "0"}));
}

// "--status busy[:COMMAND]": from the first command beginning with COMMAND on (the first one
// when none is given), every reply's device status says busy (01), a refusal's too, and the
// command is taken all the same; the link pauses its second after each such reply.
void armBusyStatus(test::MicrelecRegister& sim, const Options& options) {
    const auto it = options.find("status");
    if (it == options.end()) return;
    const std::size_t colon = it->second.find(':');
    if (it->second.substr(0, colon) != "busy") throw std::invalid_argument("--status: busy[:command]");
    sim.replyBusy(colon == std::string::npos ? std::string() : it->second.substr(colon + 1));
}

// "--refuse-at TIMES:COMMAND[:N]": the times (1 to 100), the command and N (1 to 1000, 1 when
// not given); nothing when the switch is not given. COMMAND may itself hold a colon (":/").
struct RefuseAt {
    int times;
    std::string command;
    int nth;
};
std::optional<RefuseAt> refuseAt(const Options& options) {
    const auto it = options.find("refuse-at");
    if (it == options.end()) return std::nullopt;
    const std::string& value = it->second;
    const std::size_t colon = value.find(':');
    RefuseAt r{0, colon == std::string::npos ? std::string() : value.substr(colon + 1), 1};
    try {
        r.times = std::stoi(value.substr(0, colon));
        const std::size_t last = r.command.rfind(':');
        if (last != std::string::npos && last + 1 < r.command.size() &&
            r.command.find_first_not_of("0123456789", last + 1) == std::string::npos) {
            r.nth = std::stoi(r.command.substr(last + 1));
            r.command.resize(last);
        }
    } catch (const std::exception&) {
        throw std::invalid_argument("--refuse-at: times:command[:n]");
    }
    if (r.command.empty()) throw std::invalid_argument("--refuse-at: times:command[:n]");
    if (r.times <= 0 || r.times > 100) throw std::invalid_argument("--refuse-at: 1 to 100 times");
    if (r.nth <= 0 || r.nth > 1000) throw std::invalid_argument("--refuse-at: n from 1 to 1000");
    // Only what the switch holds back may go with it: --late and --refuse without --busy
    // start on their own.
    if (options.contains("late")) throw std::invalid_argument("--refuse-at: with --late-ack, not --late");
    if (options.contains("refuse") && !options.contains("busy"))
        throw std::invalid_argument("--refuse-at: --refuse only with --busy");
    return r;
}

class MicrelecSerial : public Running {
public:
    MicrelecSerial(int model, const Options& options) : model_(model), sim_(pump_) {
        sim_.rateFor(model);
        armFault(sim_, options);
        armLate(sim_, options);
        armClosureNumber(sim_, model, options);
        // "--busy MS[:COMMAND]": from the first command beginning with COMMAND on, every command
        // answered busy until MS after its first busy answer went out.
        if (options.contains("busy")) {
            const auto [ms, from] = msAndCommand(options, "busy");
            sim_.answerBusy(ms, from);
        }
        // "--late-ack MS[:COMMAND]": the ACK to each ENQ MS after it and each reply MS after its
        // frame, the link's two waits one after the other.
        if (options.contains("late-ack")) {
            const auto [ms, from] = msAndCommand(options, "late-ack");
            sim_.answerLateAck(ms, from);
        }
        if (const auto refuse = refusals(options)) {
            if (options.contains("busy")) {
                // Refused before each busy spell, so from the command the busy answers start at;
                // each refusal's status says busy.
                if (!refuse->second.empty() && refuse->second != msAndCommand(options, "busy").second)
                    throw std::invalid_argument("--refuse: with --busy, the COMMAND of --busy or none");
                sim_.refuseBeforeBusy(refuse->first);
            } else {
                sim_.refuseEachFirst(refuse->first, refuse->second);
            }
        }
        // "--not-ready TIMES": the "a/" of each ready test answered not ready (paper out) TIMES
        // times in a row, at once after its ACK, before the link's next "a/" goes on as the
        // other switches say.
        if (options.contains("not-ready")) {
            const int times = numberOption(options, "not-ready", 0);
            if (times <= 0 || times > 100) throw std::invalid_argument("--not-ready: 1 to 100 times");
            sim_.answerNotReady(times);
        }
        if (const auto at = refuseAt(options)) {
            sim_.refuseAt(at->times, at->command, at->nth);
            refuseAtOption_ = options.at("refuse-at");
        }
        // "--refuse-at-busy MS": the command --refuse-at refuses answered busy until MS after
        // its first busy answer before its refusals, the ACK to its first ENQ as late as
        // --late-ack says.
        if (options.contains("refuse-at-busy")) {
            if (!options.contains("refuse-at")) throw std::invalid_argument("--refuse-at-busy: with --refuse-at");
            const auto [ms, command] = msAndCommand(options, "refuse-at-busy");
            if (!command.empty()) throw std::invalid_argument("--refuse-at-busy: milliseconds");
            sim_.busyBeforeRefuseAt(ms);
        }
        sim_.runOnThread();
    }
    ~MicrelecSerial() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        return {"Micrelec serial register, model " + m + ", on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(),
                "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }
    std::vector<std::string> received() override {
        // Asked first: once the command it refuses is recorded, it is among those shown.
        reachedRefuseAt_ = sim_.reachedRefuseAt();
        heldForRefuseAt_ = sim_.heldForRefuseAt();
        givenUp_ = sim_.givenUp();
        return newCommands(sim_, shown_);
    }
    std::vector<std::string> notes() override {
        std::vector<std::string> out;
        if (!toldRefuseAt_) {
            toldRefuseAt_ = reachedRefuseAt_ || heldForRefuseAt_;
            // With --refuse-at-busy the command's first ENQ is told as it comes, the command below.
            if (reachedRefuseAt_) out.push_back("-- --refuse-at " + refuseAtOption_ + ": refusing a command above");
            else if (heldForRefuseAt_)
                out.push_back("-- --refuse-at " + refuseAtOption_ + ": holding the ENQ of the command below");
        }
        // A command the link gave up while it was refused or answered busy: it began another
        // exchange (its CAN) before the command's answer came.
        for (; toldGivenUp_ < givenUp_.size(); ++toldGivenUp_)
            out.push_back("-- given up by the link: " + toUtf8(givenUp_[toldGivenUp_]));
        return out;
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    int model_;
    std::string refuseAtOption_;
    bool reachedRefuseAt_ = false;
    bool heldForRefuseAt_ = false;
    bool toldRefuseAt_ = false;
    std::vector<std::string> givenUp_;  // as received() last found them
    std::size_t toldGivenUp_ = 0;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::MicrelecSerialSim sim_;
    std::size_t shown_ = 0;
};

class MicrelecTcp : public Running {
public:
    MicrelecTcp(int model, int port, const Options& options) : model_(model), sim_(port) {
        sim_.rateFor(model);
        armFault(sim_, options);
        // The Edipos LAN 1.4 register ends its replies with a check field.
        sim_.checkField = model == 47;
        armLate(sim_, options);
        armClosureNumber(sim_, model, options);
        if (const auto refuse = refusals(options)) sim_.refuseEachFirst(refuse->first, refuse->second);
        armBusyStatus(sim_, options);
    }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        const std::string port = std::to_string(sim_.port());
        return {"Micrelec network register, model " + m + ", on 127.0.0.1:" + port,
                "settings store, [CONFIG]: MODEL=" + m + " IP=127.0.0.1 TCPPORT=" + port};
    }
    std::vector<std::string> received() override { return newCommands(sim_, shown_); }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    int model_;
    test::MicrelecTcpSim sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startMicrelecSerial(const Options& options) {
    onlyOptions(options, {"model", "fault", "late", "late-ack", "busy", "away", "refuse", "not-ready", "closure-number",
                           "refuse-at", "refuse-at-busy"});
    const int model = numberOption(options, "model", 26);
    if (model != 26 && model != 50) throw std::invalid_argument("--model: 26 or 50");
    return std::make_unique<MicrelecSerial>(model, options);
}

std::unique_ptr<Running> startMicrelecTcp(const Options& options) {
    onlyOptions(options, {"model", "port", "fault", "late", "away", "refuse", "closure-number", "status"});
    const int model = numberOption(options, "model", 45);
    if (model != 45 && model != 47 && model != 49) throw std::invalid_argument("--model: 45, 47 or 49");
    const int port = numberOption(options, "port", 0);
    if (port < 0 || port > 65535) throw std::invalid_argument("--port: 0 to 65535");
    return std::make_unique<MicrelecTcp>(model, port, options);
}

}  // namespace q2::sim

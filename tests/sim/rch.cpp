// The RCH registers' simulators as quilmera2-sim runs them: the PRINTF registers and the
// key-code registers.
#include <chrono>
#include <stdexcept>

#include "drivers/rch/keycode_sim.h"
#include "drivers/rch/printf_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

// "<lead><body>" of the requests not shown yet; a frame the register refused is named so.
std::vector<std::string> newFrames(const test::PrintfEngine& engine, std::size_t& shown) {
    std::vector<std::string> out;
    for (; shown < engine.frames.size(); ++shown) {
        const auto& f = engine.frames[shown];
        out.push_back(toUtf8(f.valid ? std::string(1, f.lead) + f.body : "bad frame: " + f.raw));
    }
    return out;
}

// "--fault kind[:match[:nth]]": the answer the register spoils ("" when none); a word the
// fault switch does not know is refused as the simulator starts.
std::string faultOption(const Options& options) {
    const auto it = options.find("fault");
    if (it == options.end()) return {};
    test::AnswerFault probe;
    // Which of the register's own answers it gives, the simulator says as it is armed.
    probe.gives({test::Fault::PaperOut, test::Fault::Refuse});
    probe.armFromOption(it->second);
    return it->second;
}

// "--late MS[:COMMAND]": every answer MS after its command ("" when not given).
std::string lateOption(const Options& options) {
    const auto it = options.find("late");
    return it == options.end() ? std::string() : it->second;
}

// "--away MS:COMMAND[:N]": from that command on, nothing answered for MS ("" when not given).
std::string awayOption(const Options& options) {
    const auto it = options.find("away");
    return it == options.end() ? std::string() : it->second;
}

// Arms the register's fault switch from the options.
void arm(test::AnswerFault& faults, const std::string& fault, const std::string& late, const std::string& away) {
    if (!fault.empty()) faults.armFromOption(fault);
    if (!late.empty()) faults.answerLateFromOption(late);
    if (!away.empty()) faults.awayFromOption(away);
}

// Where a register on a pty is and how to point the server at it.
std::vector<std::string> onPty(const std::string& what, int model, const std::string& slave) {
    const std::string m = std::to_string(model);
    return {what + ", model " + m + ", on the pty " + slave, "QUILMERA2.INI: [PORTS] COM3=" + slave,
            "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
}

class RchSerial : public Running {
public:
    RchSerial(int model, const std::string& fault, const std::string& late, const std::string& away)
        : model_(model), sim_(pump_, model == 22) {
        arm(sim_.engine.faults, fault, late, away);
        sim_.runOnThread();
    }
    ~RchSerial() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override { return onPty("RCH register", model_, sim_.slavePath()); }
    std::vector<std::string> received() override {
        return sim_.paused([this] { return newFrames(sim_.engine, shown_); });
    }

    const test::AnswerFault* faults() const override { return &sim_.engine.faults; }

private:
    int model_;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::PrintfPtySim sim_;
    std::size_t shown_ = 0;
};

class RchLan : public Running {
public:
    RchLan(int port, const std::string& fault, const std::string& late, const std::string& away) : sim_(port) {
        sim_.paused([&] {
            arm(sim_.engine.faults, fault, late, away);
            return 0;
        });
    }

    std::vector<std::string> whereAndHow() const override {
        const std::string port = std::to_string(sim_.port());
        return {"RCH PRINTF register, model 41, on 127.0.0.1:" + port,
                "settings store, [CONFIG]: MODEL=41 IP=127.0.0.1 TCPPORT=" + port};
    }
    std::vector<std::string> received() override {
        return sim_.paused([this] { return newFrames(sim_.engine, shown_); });
    }

    const test::AnswerFault* faults() const override { return &sim_.engine.faults; }

private:
    test::PrintfTcpSim sim_;
    std::size_t shown_ = 0;
};

class RchKeycode : public Running {
public:
    RchKeycode(int model, const std::string& fault, const std::string& late, const std::string& away, int busy,
               int naks)
        : model_(model), sim_(pump_) {
        arm(sim_.engine.faults, fault, late, away);
        sim_.engine.busyPolls = busy;
        sim_.engine.naksFirst = naks;
        sim_.runOnThread(std::chrono::hours(24 * 365));
    }
    ~RchKeycode() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        return onPty("RCH key-code register", model_, sim_.slavePath());
    }
    // "<function> <text>" of each exchange the register took; one whose data frame has not
    // come yet waits for it, so that it is shown once, with its text. A function that carries
    // no data shows alone, once the line has stayed quiet for a while after it.
    std::vector<std::string> received() override {
        return sim_.paused([this] {
            std::vector<std::string> out;
            const std::vector<std::string> all = sim_.engine.commands();
            const auto now = std::chrono::steady_clock::now();
            if (sim_.engine.events.size() != events_) {
                events_ = sim_.engine.events.size();
                quietSince_ = now;
            }
            const bool awaiting = sim_.engine.awaitingData() && now - quietSince_ < kNoDataAfter;
            const std::size_t taken = all.size() - (awaiting ? 1 : 0);
            for (; shown_ < taken; ++shown_) out.push_back(toUtf8(all[shown_]));
            return out;
        });
    }

    const test::AnswerFault* faults() const override { return &sim_.engine.faults; }

private:
    // The link sends a data frame a hundredth of a second after the status exchange.
    static constexpr std::chrono::seconds kNoDataAfter{2};

    int model_;
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::KeycodePtySim sim_;
    std::size_t shown_ = 0;
    std::size_t events_ = 0;
    std::chrono::steady_clock::time_point quietSince_ = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<Running> startRchKeycode(const Options& options) {
    onlyOptions(options, {"model", "fault", "late", "busy", "away", "nak"});
    const int model = numberOption(options, "model", 4);
    if (model != 4 && model != 18) throw std::invalid_argument("--model: 4 or 18");
    // --busy N: the status of each command busy N times before the register takes it.
    const int busy = numberOption(options, "busy", 0);
    if (busy < 0 || busy > 100) throw std::invalid_argument("--busy: 0 to 100");
    // --nak N: each select (not the connection check's) and each poll refused (NAK) N times,
    // each time it comes, before the register takes it; the link tries each three times.
    const int naks = numberOption(options, "nak", 0);
    if (naks < 0 || naks > 100) throw std::invalid_argument("--nak: 0 to 100");
    return std::make_unique<RchKeycode>(model, faultOption(options), lateOption(options), awayOption(options), busy,
                                        naks);
}

std::unique_ptr<Running> startRchPrintf(const Options& options) {
    onlyOptions(options, {"model", "fault", "late", "away"});
    const int model = numberOption(options, "model", 34);
    if (model != 34 && model != 22) throw std::invalid_argument("--model: 34 or 22");
    return std::make_unique<RchSerial>(model, faultOption(options), lateOption(options), awayOption(options));
}

std::unique_ptr<Running> startRchPrintfLan(const Options& options) {
    onlyOptions(options, {"port", "fault", "late", "away"});
    const int port = numberOption(options, "port", 0);
    if (port < 0 || port > 65535) throw std::invalid_argument("--port: 0 to 65535");
    return std::make_unique<RchLan>(port, faultOption(options), lateOption(options), awayOption(options));
}

}  // namespace q2::sim

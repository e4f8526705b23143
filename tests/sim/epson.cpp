// The Epson printers' simulators as quilmera2-sim runs them.
#include <chrono>
#include <stdexcept>

#include "drivers/epson/epson_serial_sim.h"
#include "drivers/epson/web_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

// Long enough for any session by hand; the simulator stops when quilmera2-sim does.
constexpr auto kForever = std::chrono::hours(24 * 365);

// The simulator polls on a thread of its own while received is called from another, so the frames
// are read inside paused.
class EpsonSerial : public Running {
public:
    EpsonSerial(int model, const Options& options) : model_(model), sim_(pump_, model == 25 ? 8 : 10) {
        armFault(sim_.faults, options);
        // --nak N: each command refused (NAK) on its first N sends.
        sim_.naksFirst = timesOption(options, "nak");
        // Started last, with the faults and the NAK count already set, so that no command can be
        // answered before they are in place.
        sim_.runOnThread(std::chrono::milliseconds(2), kForever);
    }
    // The body runs before the members are destroyed, so the thread is told to stop while sim_ and
    // pump_ still exist.
    ~EpsonSerial() override { sim_.stopThread(); }

    std::vector<std::string> whereAndHow() const override {
        const std::string m = std::to_string(model_);
        return {"Epson serial printer, model " + m + ", on the pty " + sim_.slavePath(),
                "QUILMERA2.INI: [PORTS] COM3=" + sim_.slavePath(),
                "settings store, [CONFIG]: MODEL=" + m + " COMPORT=3"};
    }

    std::vector<std::string> received() override {
        return sim_.paused([this] {
            std::vector<std::string> out;
            // shown_ outlives the call, so each frame is handed out once: with 3 frames the first
            // call returns 3, and when there are 5 the next returns the last 2.
            for (; shown_ < sim_.frames.size(); ++shown_) {
                const auto& f = sim_.frames[shown_];
                // A frame whose checksum fails is shown raw instead of split into its fields.
                out.push_back(toUtf8(f.checksumOk ? f.classe + "/" + f.codice + "/" + f.dati
                                                  : "bad checksum: " + f.raw));
            }
            return out;
        });
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    int model_;
    // Must stay declared ahead of sim_, whose constructor takes it: members are built in this
    // order and destroyed in reverse, so the pump outlives the simulator.
    CallbackPump pump_;  // never run: the simulator polls from its own thread
    test::EpsonSerialSim sim_;
    std::size_t shown_ = 0;
};

class EpsonWeb : public Running {
public:
    EpsonWeb(int port, const Options& options) : sim_(test::WebSimOptions{port, 1 << 30, kForever}) {
        armFault(sim_.faults, options);
        // The closure and document numbers a printer adds to the answer of a receipt.
        sim_.on("<printerFiscalReceipt>", test::WebReply::ok("<addInfo><zRepNumber>12</zRepNumber>"
                                                             "<fiscalReceiptNumber>345</fiscalReceiptNumber></addInfo>"));
    }

    std::vector<std::string> whereAndHow() const override {
        // Asked of the simulator rather than taken from the options, since --port defaults to 0,
        // which leaves the choice of a free port to the system.
        const std::string port = std::to_string(sim_.port());
        return {"Epson web service printer, model 30, on 127.0.0.1:" + port,
                "settings store, [CONFIG]: MODEL=30 IP=127.0.0.1 TCPPORT=" + port};
    }

    std::vector<std::string> received() override {
        // Works on a local copy of the list, so the loop's bound cannot move while the new
        // commands are converted.
        const std::vector<std::string> all = sim_.commands();
        std::vector<std::string> out;
        for (; shown_ < all.size(); ++shown_) out.push_back(toUtf8(all[shown_]));
        return out;
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    test::EpsonWebSim sim_;
    std::size_t shown_ = 0;
};

}  // namespace

std::unique_ptr<Running> startEpsonSerial(const Options& options) {
    // Names are checked before anything is built, so a misspelt option stops the start instead of
    // being ignored.
    onlyOptions(options, {"model", "fault", "line", "late", "late-ack", "away", "nak"});
    const int model = numberOption(options, "model", 46);
    if (model != 25 && model != 46) throw std::invalid_argument("--model: 25 or 46");
    return std::make_unique<EpsonSerial>(model, options);
}

std::unique_ptr<Running> startEpsonWeb(const Options& options) {
    onlyOptions(options, {"port", "fault", "late", "away"});
    const int port = numberOption(options, "port", 0);
    // numberOption accepts negative and large numbers, so the range is checked here.
    if (port < 0 || port > 65535) throw std::invalid_argument("--port: 0 to 65535");
    return std::make_unique<EpsonWeb>(port, options);
}

}  // namespace q2::sim

#include "drivers/keyboard/sweda_sim.h"

#include <exception>

namespace q2::test {

SwedaSim::SwedaSim(CallbackPump& pump) : pump_(pump) {
    faults.gives({Fault::PaperOut, Fault::Refuse});
    pollerId_ = pump_.add([this] { poll(); });
}

SwedaSim::~SwedaSim() {
    stopThread();
    pump_.remove(pollerId_);
}

void SwedaSim::on(const std::string& prefix, std::vector<std::string> pieces, int times) {
    scripts_[prefix].push_back({std::move(pieces), times});
}

void SwedaSim::inject(const std::string& bytes) { pty_.write(bytes); }

void SwedaSim::poll() {
    if (pty_.hungUp()) return;
    receive();
    if (!out_.empty()) {
        pty_.write(out_.front());
        out_.pop_front();
    }
    (void)tail.finish(ptyLine(pty_), out_.empty());
}

void SwedaSim::receive() {
    pty_.readInto(rx_);
    for (std::size_t cr = rx_.find('\r'); cr != std::string::npos; cr = rx_.find('\r')) {
        const std::string message = rx_.substr(0, cr);
        rx_.erase(0, cr + 1);
        messages.push_back(message);
        // A line that echoes hands the message back before the register answers it.
        if (std::string echo = faults.echo(message, message + '\r'); !echo.empty()) out_.push_back(std::move(echo));
        answer(message);
    }
}

void SwedaSim::answer(const std::string& message) {
    // The register's error line: code 2 is paper out; code 1, one the drivers do not name, a
    // refusal. It comes as late as any other answer.
    if (const auto own = faults.registerAnswer(message)) {
        const std::string error = std::string(errorsWithE ? "E" : "DE") + (*own == Fault::PaperOut ? "2" : "1") + "\r";
        if (std::string shaped = tail.shape(message, error); !shaped.empty()) out_.push_back(shaped);
        return;
    }
    auto best = scripts_.end();
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it)
        if (!it->second.empty() && message.starts_with(it->first) &&
            (best == scripts_.end() || it->first.size() > best->first.size()))
            best = it;
    if (best == scripts_.end()) {
        if (std::string shaped = tail.shape(message, "OK\r"); !shaped.empty()) out_.push_back(shaped);
        return;
    }
    Script& s = best->second.front();
    if (shapeScripted && s.pieces.size() == 1) {
        if (std::string shaped = tail.shape(message, s.pieces.front()); !shaped.empty()) out_.push_back(shaped);
    } else {
        for (const std::string& piece : s.pieces) out_.push_back(piece);
    }
    if (s.times > 0 && --s.times == 0) best->second.pop_front();
}

void SwedaSim::runOnThread(std::chrono::seconds limit) {
    stopThread();
    // The test's pump no longer polls: the thread alone touches the line.
    pump_.remove(pollerId_);
    pollerId_ = 0;
    thread_.start([this] { poll(); }, pty_, std::chrono::milliseconds(2), limit);
}

void SwedaSim::stopThread() { thread_.stop(); }

}  // namespace q2::test

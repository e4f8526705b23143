/*
 * Plays the register's end of the line. poll() gathers incoming bytes, cuts them into STX to ETX
 * frames and passes each to onFrame(), which checks and records it and queues an answer; the queue
 * is written at the end of the same poll. The answer starts from a default for the kind of
 * command, may be replaced by a scripted one, and a fault has the last word. A frame that fails
 * its checks is only marked as bad and is answered like the others.
 */
#include "drivers/framed/dataprocess_register_sim.h"

#include <cstdio>

namespace q2::test {

namespace {

constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';

std::string two(int v) {
    char buf[4];
    // Only the last two digits count: a byte sum of 484 becomes "84".
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

}  // namespace

DataprocessRegisterSim::DataprocessRegisterSim(CallbackPump* pump) : pump_(pump) {
    faults.gives({Fault::PaperOut, Fault::Refuse});
    if (pump_) pollerId_ = pump_->add([this] { poll(); });
}

DataprocessRegisterSim::~DataprocessRegisterSim() {
    // The thread and the pump callback both run poll() on this object, so both must end before its
    // buffers go.
    line_.stopThread();
    if (pump_) pump_->remove(pollerId_);
}

void DataprocessRegisterSim::on(const std::string& kind, DataprocessAnswer answer, int times) {
    // Answers for one kind are used in order, each for `times` frames before the next takes over.
    scripts_[kind].emplace_back(std::move(answer), times);
}

std::vector<std::string> DataprocessRegisterSim::commands() const {
    std::vector<std::string> out;
    for (const Frame& f : frames) out.push_back((f.ok ? "" : "<bad> ") + f.kind + " " + f.data);
    return out;
}

void DataprocessRegisterSim::poll() {
    if (line_.hungUp()) return;
    rx_ += line_.read();
    while (!rx_.empty()) {
        if (rx_[0] == ACK) {
            ++acks;
            rx_.erase(0, 1);
            // A line that echoes hands back every byte, an acknowledgement too.
            if (faults.echoing()) out_.push_back(std::string(1, ACK));
            continue;
        }
        if (rx_[0] == STX) {
            const std::size_t etx = rx_.find(ETX);
            // No ETX yet: the partial frame stays in rx_ for the next poll to complete.
            if (etx == std::string::npos) break;
            onFrame(rx_.substr(0, etx + 1));
            rx_.erase(0, etx + 1);
            continue;
        }
        rx_.erase(0, 1);
    }
    // Everything queued goes at once: an ACK and its reply frame arrive together.
    std::string all;
    while (!out_.empty()) {
        all += out_.front();
        out_.pop_front();
    }
    if (!all.empty()) line_.write(all);
    (void)tail.finish(line_.faultLine());
}

void DataprocessRegisterSim::onFrame(const std::string& raw) {
    Frame f;
    f.raw = raw;
    if (raw.size() >= 11) {
        // Drops the STX in front and the two sum digits and ETX behind. Without data a frame is
        // 1+2+1+4+2+1 = 11 bytes.
        const std::string body = raw.substr(1, raw.size() - 4);
        unsigned sum = 0;
        for (char c : body) sum += static_cast<unsigned char>(c);
        // The expected counter moves on for a bad frame too, so a driver that skips one number
        // stays out of step afterwards.
        counter_ = counter_ >= 99 ? 0 : counter_ + 1;
        f.kind = body.substr(3, 4);
        f.data = body.substr(7);
        f.ok = body.substr(0, 2) == two(counter_) && body[2] == 'V' && raw.substr(raw.size() - 3, 2) == two(sum);
    }
    frames.push_back(f);
    // A line that echoes hands the frame back before the register has read it.
    if (std::string echo = faults.echo(f.kind + " " + f.data, raw); !echo.empty()) out_.push_back(std::move(echo));
    DataprocessAnswer a;
    if (f.kind == "3002") a = DataprocessAnswer::of(DataprocessAnswer::Kind::AckOnly);
    auto it = scripts_.find(f.kind);
    if (it != scripts_.end() && !it->second.empty()) {
        a = it->second.front().first;
        // The entry is used up even when a fault replaces its answer below.
        if (--it->second.front().second <= 0) it->second.pop_front();
    }
    // Error replies of the register's own: 02 "Fine carta scontrino", 08 "Tasto o comando
    // errato".
    if (const auto own = faults.registerAnswer(f.kind + " " + f.data))
        a = DataprocessAnswer::error(*own == Fault::PaperOut ? "02" : "08");
    const std::string ack(1, ACK);
    std::string answer;
    switch (a.kind) {
        case DataprocessAnswer::Kind::Reply: answer = ack + STX + "01V" + f.kind + "OK" + ETX; break;
        case DataprocessAnswer::Kind::Error: answer = ack + STX + "01VERR00" + a.errorNumber + ETX; break;
        case DataprocessAnswer::Kind::AckOnly: answer = ack; break;
        // An echo queued above still goes out.
        case DataprocessAnswer::Kind::Silence: return;
        case DataprocessAnswer::Kind::Raw: answer = a.raw; break;
    }
    if (std::string shaped = tail.shape(f.kind + " " + f.data, answer); !shaped.empty()) out_.push_back(shaped);
}

}  // namespace q2::test

// A Dataprocess register (model 5) on a pseudo-terminal. It checks each frame's counter (one
// more than the last, 99 then 00), the "V", and the sum, records class, command and data,
// and answers by kind of command ("1056"): ACK and a reply frame, or as scripted an "ERR"
// frame, ACK only, garbage before or without an STX, or nothing. The daily closure ("3002")
// is answered with ACK only. It counts the ACKs the driver sends back.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "drivers/framed/pty_line_sim.h"
#include "platform/event_pump.h"

namespace q2::test {

struct DataprocessAnswer {
    enum class Kind { Reply, Error, AckOnly, Silence, Raw } kind = Kind::Reply;
    std::string errorNumber = "17";  // Error: characters 10-11
    std::string raw;                 // Raw: sent as it stands

    static DataprocessAnswer of(Kind k) {
        DataprocessAnswer a;
        a.kind = k;
        return a;
    }
    static DataprocessAnswer error(std::string number) {
        DataprocessAnswer a = of(Kind::Error);
        a.errorNumber = std::move(number);
        return a;
    }
    static DataprocessAnswer bytes(std::string b) {
        DataprocessAnswer a = of(Kind::Raw);
        a.raw = std::move(b);
        return a;
    }
};

class DataprocessRegisterSim {
public:
    explicit DataprocessRegisterSim(CallbackPump* pump);
    ~DataprocessRegisterSim();
    DataprocessRegisterSim(const DataprocessRegisterSim&) = delete;
    DataprocessRegisterSim& operator=(const DataprocessRegisterSim&) = delete;

    const std::string& slavePath() const { return line_.slavePath(); }

    void on(const std::string& kind, DataprocessAnswer answer, int times = 1);

    struct Frame {
        std::string raw;
        std::string kind;  // class digit and command, "1056"
        std::string data;
        bool ok = false;   // counter, "V" and sum as expected
    };
    std::vector<Frame> frames;
    int acks = 0;
    // "<kind> <data>" of every frame ("<bad> ..." for one that failed the checks).
    std::vector<std::string> commands() const;
    void clearRecord() {
        frames.clear();
        acks = 0;
    }

    void poll();
    // Polls from a thread of its own until stopThread() or `limit`.
    void runOnThread(std::chrono::seconds limit = std::chrono::seconds(120)) {
        line_.runOnThread([this] { poll(); }, std::chrono::milliseconds(2), limit);
    }
    void stopThread() { line_.stopThread(); }
    template <class F>
    auto paused(F&& f) {
        return line_.paused(std::forward<F>(f));
    }

    // Spoils the answer to a chosen command.
    AnswerFault faults;
    // Shapes every answer through `faults`; the bench points it at its clock.
    FaultTail tail{faults};

private:
    void onFrame(const std::string& raw);

    PtyLine line_;
    CallbackPump* pump_;
    int pollerId_ = 0;
    std::string rx_;
    std::deque<std::string> out_;
    std::map<std::string, std::deque<std::pair<DataprocessAnswer, int>>> scripts_;
    int counter_ = 0;
};

}  // namespace q2::test

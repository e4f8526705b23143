// A Ditron register on the master side of a pseudo-terminal, for the tests of the Ditron
// serial drivers (models 1, 10, 17, 29). The driver's port is the slave side
// ([PORTS] COM<n> of QUILMERA2.INI at slavePath()).
//
// It reads the driver's frames (undoing the doubled DLE bytes), checks their check byte,
// records sequence and payload, skips the driver's ACKs between frames, and answers by kind
// of payload: as scripted, else with an ACK and a status reply without errors (a "T"
// request gets the serial number). The reply frame echoes the frame's sequence byte.
//
// It runs in the test's own thread (a poller on the test's event pump, one piece of the
// pending answer per poll) or, for a driver in another process, on a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

struct DitronAnswer {
    enum class Kind {
        Status,   // a framed "S" reply with `status` and `numero`
        Serial,   // a framed "T" reply with `text`
        E,        // a framed "E" reply with `code`
        Raw,      // `raw` as it stands
        Silence,  // nothing
    };
    Kind kind = Kind::Status;
    bool ack = true;     // an ACK before the frame
    int status = 0, numero = 0, code = 0;
    std::string text;
    std::string raw;
    std::string noise;   // bytes ahead of the answer, in its first piece
    int pieces = 1;      // the answer cut in this many pieces, one per poll

    static DitronAnswer statusReply(int status = 0, int numero = 0);
    static DitronAnswer serial(std::string text);
    static DitronAnswer e(int code);
    static DitronAnswer rawBytes(std::string bytes);
    static DitronAnswer silence();
    DitronAnswer& withoutAck() { ack = false; return *this; }
    DitronAnswer& inPieces(int n) { pieces = n; return *this; }
    DitronAnswer& afterNoise(std::string n) { noise = std::move(n); return *this; }
};

class DitronSim {
public:
    explicit DitronSim(CallbackPump& pump);
    ~DitronSim();
    DitronSim(const DitronSim&) = delete;
    DitronSim& operator=(const DitronSim&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

    // The kind of a payload: "ENQ", "S", "T", or for keyboard commands "drawer", "subtotal",
    // "closure", "report", "end", "text", "taxcode", "description", "payment", "sale".
    static std::string kindOf(const std::string& payload);
    // Every kind kindOf gives ("other" for a payload it cannot place).
    static const std::vector<std::string>& kinds();
    // How to answer the next `times` frames of a kind ("*": any kind); -1: every one.
    void on(const std::string& kind, DitronAnswer answer, int times = -1);
    void clearScripts() { scripts_.clear(); }
    // Writes bytes to the driver's port at once.
    void inject(const std::string& bytes);
    // A framed reply as the register writes it (its DLE bytes doubled, check byte after it).
    static std::string frame(int seq, const std::string& body);

    std::string serialNumber = "DT12345678";
    // Every frame refused (NAK) on its first `naksFirst` sends, each NAK an answer of its own
    // (late where the fault switch says so): the frames that follow a refused one are its
    // sends again, up to the one answered.
    int naksFirst = 0;
    // Spoils the answer (ACK and frame) to a frame chosen by its kind (kindOf); `echo` hands
    // every frame back, from the chosen one on, ahead of its answer.
    AnswerFault faults;
    // Shapes every answer through `faults`; the poll ends through it.
    FaultTail tail{faults};

    struct Frame {
        std::string raw;  // as it came over the line
        int seq = 0;
        std::string payload;
        bool bccOk = false;
    };
    std::vector<Frame> frames;          // every frame received, repeats included
    std::vector<std::string> events;    // "frame <kind>", "ack"
    int acks = 0;                       // ACKs the driver sent
    std::vector<std::string> payloads() const;
    void clearRecord();

    void poll();
    void runOnThread(std::chrono::milliseconds every = std::chrono::milliseconds(2),
                     std::chrono::seconds limit = std::chrono::seconds(120));
    void stopThread();
    template <class F>
    auto paused(F&& f) {
        return thread_.paused(std::forward<F>(f));
    }

private:
    struct Script {
        DitronAnswer answer;
        int times;
    };
    void receive();
    void onFrame(const Frame& f);
    int refused_ = 0;  // NAKs given to the frame now being sent again

    CallbackPump& pump_;
    int pollerId_ = 0;
    PtyPair pty_;
    std::string rx_;
    std::deque<std::string> out_;
    std::map<std::string, std::deque<Script>> scripts_;
    PollThread thread_;
};

}  // namespace q2::test

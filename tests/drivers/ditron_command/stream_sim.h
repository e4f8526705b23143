// A Ditron register on a loopback TCP port: one connection per batch, one reply line per
// command line received (the final empty line too), scripted by line.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/answer_fault.h"
#include "support/fault_tail.h"

namespace q2::test {

class DitronStreamSim {
public:
    struct Action {
        // Unfinished: `text` without its CR LF, the connection kept.
        enum Kind { Reply, Silence, Close, Unfinished } kind = Reply;
        std::string text = "R";  // the reply line, sent with CR LF
    };
    DitronStreamSim();
    ~DitronStreamSim();

    int port() const { return port_; }
    // How to answer line `index` (0-based within its connection); the default acknowledges.
    std::function<Action(std::size_t index, const std::string& line)> script;
    // Spoils the reply to a chosen line (after the script has chosen it).
    AnswerFault faults;
    // The lines of every connection, in order.
    std::vector<std::vector<std::string>> batches() const;
    // false: the register is switched off (its port refuses connections); true: it is back,
    // on the same port. Takes effect within a few milliseconds.
    void setReachable(bool reachable) { reachable_ = reachable; }
    // Waits (bounded) until every accepted connection has ended.
    void settle() const;

private:
    void run();
    void serve(int& fd);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reachable_{true};
    std::atomic<int> active_{0};
    mutable std::mutex mutex_;
    // Told when a connection has ended (active_ lowered under mutex_).
    mutable std::condition_variable ended_;
    std::vector<std::vector<std::string>> batches_;
    // After the answers: the late one, the flood, the line closed (on the switch's clock).
    FaultTail tail_{faults};
    std::thread thread_;
};

}  // namespace q2::test

// A TCP relay on a loopback port in front of a simulator. It passes every byte both ways and
// can lose the answer to a chosen request the way a network that fails at the wrong moment
// does: the request reaches the register, and the connection closes before the answer gets
// back to the driver.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace q2::test {

class LoopbackRelay {
public:
    // Relays to 127.0.0.1:`targetPort`.
    explicit LoopbackRelay(int targetPort);
    ~LoopbackRelay();
    LoopbackRelay(const LoopbackRelay&) = delete;
    LoopbackRelay& operator=(const LoopbackRelay&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Loses the next answer to a request that holds `match`, unless `spare` says the answer's
    // first bytes are to pass (a login challenge, say): both connections close the moment
    // that answer begins to arrive, and none of it reaches the driver.
    void loseAnswerTo(std::string match, std::function<bool(const std::string& answer)> spare = {});
    // Answers lost so far, and connections the driver opened through the relay.
    int lost() const { return lost_; }
    int connections() const { return connections_; }

private:
    void run();

    int listener_ = -1;
    int port_ = 0;
    int target_ = 0;
    std::mutex mutex_;
    std::string match_;
    std::function<bool(const std::string&)> spare_;
    bool armed_ = false;
    std::atomic<int> lost_{0};
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace q2::test

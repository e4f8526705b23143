// Yielding to the front end while the one thread waits, and the one blocking wait.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

namespace q2 {

// Each front end delivers its pending events here (window messages in the desktop
// front end; serial receive events, signals and held operator commands in both).
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void doEvents() = 0;

    // The wait every link, pause and file wait is built on: delivers what is pending, then,
    // unless a watched descriptor is ready already, blocks until one is, `deadlineMs` (on
    // the clock's monotonic time) passes or the front end has an event, and delivers at
    // once what woke it. True when it returned before the deadline. Callers loop on their
    // own condition: a wake is a reason to look, not a promise of what came.
    virtual bool waitUntil(Clock& clock, std::int64_t deadlineMs) = 0;

    // A descriptor the waits wake on while the watch lasts (a socket during its read).
    // Its owner takes what makes it ready, or the waits would return at once.
    virtual int watch(int fd, short events) = 0;
    virtual void unwatch(int id) = 0;

    // An input poller runs on every turn of the pump (in each yield and wait) and names the
    // descriptor it serves (-1 while there is none): the waits then wake when it is ready; the
    // poller takes what made it ready and says whether it took any.
    using InputPoller = std::function<bool()>;
    using Descriptor = std::function<int()>;
    virtual int addInput(InputPoller p, Descriptor fd) = 0;
    virtual void remove(int id) = 0;
};

// Watches a descriptor for as long as it lives.
class ScopedWatch {
public:
    ScopedWatch(EventPump& pump, int fd, short events = POLLIN) : pump_(pump), id_(pump.watch(fd, events)) {}
    ~ScopedWatch() { pump_.unwatch(id_); }
    ScopedWatch(const ScopedWatch&) = delete;
    ScopedWatch& operator=(const ScopedWatch&) = delete;

private:
    EventPump& pump_;
    int id_;
};

// A pump that runs a list of callbacks each turn; the headless front end and the tests
// register the serial controls' receive dispatch and similar pollers on it.
// A poller may add or remove pollers (itself included) while it runs; one added during
// a turn first runs on the next turn. A poller that yields (calls doEvents again) is not
// re-entered by that nested turn, so a receive dispatch never runs inside itself.
// An input poller names the descriptor it serves (-1 while there is none): the waits then
// wake when it is ready; the poller takes what made it ready and says whether it took any,
// so that a wait ends for input the poller took just before the wait would block.
class CallbackPump : public EventPump {
public:
    using Poller = std::function<void()>;
    int add(Poller p);
    int addInput(InputPoller p, Descriptor fd) override;
    void remove(int id) override;
    void doEvents() override;
    bool waitUntil(Clock& clock, std::int64_t deadlineMs) override;
    int watch(int fd, short events) override;
    void unwatch(int id) override;

protected:
    // Every descriptor the waits wake on now.
    std::vector<Clock::Watched> watched() const;
    // Set when a turn ran a poller whose descriptor had input.
    bool inputTaken_ = false;

private:
    struct Entry { int id; InputPoller poller; Descriptor fd; bool running = false; };
    Entry* find(int id);
    std::vector<Entry> pollers_;
    std::vector<std::pair<int, Clock::Watched>> watches_;
    int next_ = 1;
};

}  // namespace q2

// Yielding to the front end while the one thread waits.
#pragma once

#include <functional>
#include <vector>

namespace q2 {

// Each front end delivers its pending events here (window messages in the desktop
// front end; serial receive events, signals and held operator commands in both).
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void doEvents() = 0;
};

// A pump that runs a list of callbacks each turn; the headless front end and the tests
// register the serial controls' receive dispatch and similar pollers on it.
// A poller may add or remove pollers (itself included) while it runs; one added during
// a turn first runs on the next turn. A poller that yields (calls doEvents again) is not
// re-entered by that nested turn, so a receive dispatch never runs inside itself.
class CallbackPump : public EventPump {
public:
    using Poller = std::function<void()>;
    int add(Poller p);
    void remove(int id);
    void doEvents() override;

private:
    struct Entry { int id; Poller poller; bool running = false; };
    Entry* find(int id);
    std::vector<Entry> pollers_;
    int next_ = 1;
};

}  // namespace q2

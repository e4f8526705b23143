#include "platform/event_pump.h"

#include <poll.h>

#include <algorithm>

namespace q2 {

int CallbackPump::add(Poller p) {
    return addInput([p = std::move(p)] {
        p();
        return false;
    }, {});
}

int CallbackPump::addInput(InputPoller p, Descriptor fd) {
    const int id = next_++;
    pollers_.push_back(Entry{id, std::move(p), std::move(fd)});
    return id;
}

int CallbackPump::watch(int fd, short events) {
    const int id = next_++;
    watches_.push_back({id, Clock::Watched{fd, events}});
    return id;
}

void CallbackPump::unwatch(int id) {
    std::erase_if(watches_, [id](const auto& w) { return w.first == id; });
}

std::vector<Clock::Watched> CallbackPump::watched() const {
    std::vector<Clock::Watched> fds;
    for (const Entry& e : pollers_) {
        if (!e.fd) continue;
        const int fd = e.fd();
        if (fd >= 0) fds.push_back({fd, POLLIN});
    }
    for (const auto& w : watches_) fds.push_back(w.second);
    return fds;
}

bool CallbackPump::waitUntil(Clock& clock, std::int64_t deadlineMs) {
    inputTaken_ = false;
    doEvents();
    if (inputTaken_ || anyReady(watched())) return clock.monotonicMs() < deadlineMs;
    const std::int64_t left = deadlineMs - clock.monotonicMs();
    if (left <= 0) return false;
    if (!clock.waitForInput(watched(), left)) return false;
    doEvents();
    return clock.monotonicMs() < deadlineMs;
}

void CallbackPump::remove(int id) {
    std::erase_if(pollers_, [id](const Entry& e) { return e.id == id; });
}

CallbackPump::Entry* CallbackPump::find(int id) {
    auto it = std::find_if(pollers_.begin(), pollers_.end(), [id](const Entry& e) { return e.id == id; });
    return it == pollers_.end() ? nullptr : &*it;
}

void CallbackPump::doEvents() {
    // The list may change under our feet: walk a snapshot of the ids and look each one
    // up again, and call a copy of the poller so that removing it cannot destroy it mid-call.
    std::vector<int> ids;
    ids.reserve(pollers_.size());
    for (const Entry& e : pollers_) ids.push_back(e.id);

    for (int id : ids) {
        Entry* entry = find(id);
        if (!entry || entry->running) continue;
        InputPoller poller = entry->poller;
        entry->running = true;
        struct Done {
            CallbackPump& pump;
            int id;
            ~Done() {
                if (Entry* e = pump.find(id)) e->running = false;
            }
        } done{*this, id};
        // A poller that took its descriptor's input leaves nothing ready for the wait to see.
        if (poller()) inputTaken_ = true;
    }
}

}  // namespace q2

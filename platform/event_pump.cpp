#include "platform/event_pump.h"

#include <algorithm>

namespace q2 {

int CallbackPump::add(Poller p) {
    const int id = next_++;
    pollers_.push_back(Entry{id, std::move(p)});
    return id;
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
        Poller poller = entry->poller;
        entry->running = true;
        struct Done {
            CallbackPump& pump;
            int id;
            ~Done() {
                if (Entry* e = pump.find(id)) e->running = false;
            }
        } done{*this, id};
        poller();
    }
}

}  // namespace q2

// How the RCH simulators serve their engine on a pty: what the driver wrote goes to the
// engine, and the pieces it answers go back one per call, so that an answer cut in pieces
// reaches the driver over several of its waits.
#pragma once

#include <deque>
#include <string>

#include "support/pty_pair.h"

namespace q2::test {

template <class Engine>
void serveOnePiece(PtyPair& line, Engine& engine, std::deque<std::string>& out) {
    const std::string got = line.readAvailable();
    if (!got.empty())
        for (std::string& piece : engine.feed(got)) out.push_back(std::move(piece));
    if (!out.empty()) {
        line.write(out.front());
        out.pop_front();
    }
}

}  // namespace q2::test

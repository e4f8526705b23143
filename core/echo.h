// A line that echoes hands each command back, byte for byte, ahead of the register's answer
// (a cable or converter that loops the transmit line onto the receive line). Where no answer
// of the protocol is ever the command itself, the echo is told by its bytes and skipped, so
// that our own command is never read as the register's answer to it.
#pragma once

#include <string>
#include <string_view>

namespace q2 {

enum class Echo {
    None,     // what came is not our command
    Partial,  // what came so far is the start of our command: more must come to tell
    Whole,    // our command came back whole and has been taken off
};

// Looks at the head of `received` for the bytes just `sent`; takes them off when they are
// all there.
Echo dropEcho(std::string& received, std::string_view sent);

}  // namespace q2

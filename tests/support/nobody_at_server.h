// Nobody at the server: the headless front end without a terminal, as a test's operator.
// Every box is answered as that front end answers it when nobody can be asked, and
// operatorPresent() is false, as for the server run as a service.
#pragma once

#include <memory>
#include <sstream>

#include "app/headless.h"
#include "support/scripted_operator.h"

namespace q2::test {

namespace detail {
struct NoTerminal {
    std::istringstream in;
    std::ostringstream out;
};
}  // namespace detail

class NobodyAtTheServer : private detail::NoTerminal, public HeadlessOperator {
public:
    NobodyAtTheServer() : HeadlessOperator(false, in, out) {}
    // What the front end wrote of the boxes it answered.
    std::string written() const { return out.str(); }
};

// Puts nobody at the server of `ui`'s test: the boxes it is shown from then on are answered
// by the headless front end. Returns that front end.
inline NobodyAtTheServer& leaveTheServer(ScriptedOperator& ui) {
    auto nobody = std::make_shared<NobodyAtTheServer>();
    ui.frontEnd = nobody;
    return *nobody;
}

}  // namespace q2::test

// Model 27's link over TCP: the connection is checked (and opened again when it has gone,
// or before every command with RESYNC) before each frame; each attempt waits for the answer
// until its deadline, and only an attempt that got no ACK sends the frame again.
#pragma once

#include <memory>

#include "drivers/custom/link.h"
#include "platform/tcp_socket.h"

namespace q2::custom {

class TcpLink final : public Link {
public:
    explicit TcpLink(Context& ctx);
    ~TcpLink() override;

    bool resync = false;                 // RESYNC: a new connection for every command
    std::int32_t maxReadIdleMs = 5000;   // MAXREADIDLEMS

    // The first connection, at creation; its pause lets the printer settle.
    void connettiAllaCreazione();
    bool fConnesso() const { return fConnesso_; }
    TcpSocket& socket() { return socket_; }

    // The box shown when the printer asks for date and time, which it cannot be given here.
    static const char* const kTestoDataOra;

private:
    std::int32_t scambia(const std::string& frame, bool fRisposta) override;
    bool pronto() const override { return fConnesso_; }
    std::int32_t richiestaDataOra(const std::string& frame, bool fRisposta) override;
    bool connetti();
    // What arrives until `deadline`: "" when nothing came in time (or the connection is gone).
    std::string ricevi(std::int64_t deadline);

    TcpSocket socket_;
    bool fConnesso_ = false;
    // The last exchange ended without its whole answer, which may still be on its way.
    bool sporco_ = false;
};

}  // namespace q2::custom

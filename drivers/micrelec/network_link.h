// The network links of models 45, 47 and 49: each command goes bare over the driver's own
// TCP connection (made by the first command, made again when the register closed it or
// before every command with RESYNC), and the three registers tell the end of a reply
// differently:
// - Finestra (45): what arrives within WAITRX ms of the send;
// - Campi (47): the reply is complete once it has the parts the command announces (one
//   more for the check field unless DISABLE_RX_CKSUM), at most TIMEOUT seconds;
// - G100 (49): at most 15 s for the first bytes; once more than three characters have
//   come, WAITRX ms after the last arrival.
// A try that receives nothing is a failed try. Only a whole reply is taken (its status
// fields as written, its last field ended, no longer than any reply of the language); a
// command that is no query is never sent twice once it may have reached the register, and
// after an answer that did not come whole the connection is made again before the next
// command, so that a late answer is never taken for another command's. A connection that
// closes before the answer is whole answers 2.
#pragma once

#include <string>

#include "drivers/micrelec/link.h"
#include "platform/tcp_socket.h"

namespace q2::micrelec {

struct ImpostazioniRete {
    enum class Fine { Finestra, Campi, G100 } fine = Fine::Finestra;
    bool Resync = false;
    std::int32_t MaxReadIdleMs = 5000;
    std::int16_t WaitRx = 400;        // milliseconds, at least 100
    bool DisableRxCksum = false;
};

class NetworkLink final : public Link {
public:
    NetworkLink(Context& ctx, std::function<bool()> senzaOperatore, ImpostazioniLink impostazioni,
                ImpostazioniRete rete);

    std::int32_t SendComando(const std::string& Comando, int CampiAttesi) override;
    std::size_t bytesOf(const std::string& Comando) const override { return networkPacket(Comando).size(); }

    ImpostazioniRete rete;
    TcpSocket& socket() { return socket_; }

    static constexpr std::int64_t kAttesaG100Ms = 15'000;
    static constexpr int kAttesaConnessioneMs = 5000;

private:
    // Takes what arrives until `deadline`; false when nothing came (or can come any more).
    bool ricevi(std::string& buffer, std::int64_t deadline);
    std::string riceviRisposta(int CampiAttesi, bool& completa);
    // Connects when needed (again after a lost answer, or always with RESYNC) and throws
    // away what waits; false when the register cannot be reached.
    bool collega();
    // One command's exchange (SendComando's own steps).
    std::int32_t scambia(const std::string& Comando, int CampiAttesi);

    TcpSocket socket_;
};

}  // namespace q2::micrelec

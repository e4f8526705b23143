// The serial link of models 26 and 50 over the serial control the facade lends: CAN to
// clean the register's side, ENQ for its attention, the framed command once it answers
// ACK, the framed reply (with the ACK or after it), our ACK, then the reply judged.
// The busy codes "1A" and "0E" start the exchange again after a second without counting
// a try, for at most ten seconds.
#pragma once

#include "drivers/micrelec/link.h"

namespace q2 {
class SerialControl;
}

namespace q2::micrelec {

class SerialLink final : public Link {
public:
    SerialLink(Context& ctx, const bool& silent, ImpostazioniLink impostazioni);

    void setPort(SerialControl* port) { port_ = port; }
    SerialControl* port() const { return port_; }

    std::int32_t SendComando(const std::string& Comando, int CampiAttesi) override;

    // How long the register may keep answering busy before the command gives up.
    static constexpr std::int64_t kLimiteOccupatoMs = 10'000;
    // Every wait of an exchange, whatever TIMEOUT said.
    static constexpr std::int16_t kSecondiAttesa = 10;

private:
    // Waits for the first bytes until `deadline`; false when none came.
    bool primoArrivo(std::string& buffer, std::int64_t deadline);
    void svuota();

    SerialControl* port_ = nullptr;
};

}  // namespace q2::micrelec

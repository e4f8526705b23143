// The serial link of models 26 and 50 over the serial control the facade lends: CAN to
// clean the register's side, ENQ for its attention, the framed command once it answers
// ACK, the framed reply (with the ACK or after it), our ACK, then the reply judged.
// The busy codes "1A" and "0E" start the exchange again after a second without counting
// a try, for at most ten seconds. A reply is taken only whole: its frame's check matches,
// its status fields are read as written, and it is not longer than any reply of the
// language. Bytes a noisy line puts before or after the reply frame are skipped. A device that hangs up or fails answers 2 (the connection error).
#pragma once

#include "drivers/micrelec/link.h"

namespace q2 {
class SerialControl;
}

namespace q2::micrelec {

class SerialLink final : public Link {
public:
    SerialLink(Context& ctx, std::function<bool()> senzaOperatore, ImpostazioniLink impostazioni);

    void setPort(SerialControl* port) { port_ = port; }
    SerialControl* port() const { return port_; }

    std::int32_t SendComando(const std::string& Comando, int CampiAttesi) override;
    std::size_t bytesOf(const std::string& Comando) const override { return buildFrame(Comando).size(); }

    // How long the register may keep answering busy before the command gives up.
    static constexpr std::int64_t kLimiteOccupatoMs = 10'000;
    // Every wait of an exchange, whatever TIMEOUT said.
    static constexpr std::int16_t kSecondiAttesa = 10;

private:
    // Waits for the first bytes until `deadline`; false when none came.
    // Raises the serial control's read error when the line has gone.
    bool primoArrivo(std::string& buffer, std::int64_t deadline);
    // Throws away what waits on the line; false when more comes than any answer holds.
    bool svuota();
    // Throws away what comes until the line has been silent a while; false when it keeps
    // talking (a flood).
    bool attendiQuiete();
    std::int32_t scambio(const std::string& Comando);

    SerialControl* port_ = nullptr;
};

}  // namespace q2::micrelec

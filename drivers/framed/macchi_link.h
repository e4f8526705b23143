// The Italiana Macchi exchange (model 23): one frame, then the answer read by polling the
// port (the model raises no receive events) until it is classified or the wait ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::framed {

class MacchiLink {
public:
    explicit MacchiLink(Context& ctx);

    void setPort(SerialControl* port) { port_ = port; }

    std::int16_t eotDelay = 10;      // EOT_DELAY, seconds
    std::int16_t sbloccoDelay = 60;  // SBLOCCO_DELAY, seconds
    // The longest answer kept (an ACK and the data frame of a query); more is no answer.
    static constexpr std::size_t kMaxRisposta = 256;

    // 0 done, 1 a failure of the port or a data frame too short, 2 the line lost or an answer
    // longer than any, 10 the register's error notice, 40 refused, 60 no answer, 200 busy.
    // `attendiDati`: an ACK is followed by a data frame.
    std::int32_t InviaComando(const std::string& testo, bool attendiDati = false);

    const std::string& testoRisposta() const { return risposta_; }
    std::int16_t numeroFrame() const { return numero_; }

private:
    std::int32_t scambia(const std::string& frame, bool attendiDati);
    // Appends what waits on the line; false (and nothing kept) past kMaxRisposta. Raises
    // RunError when the line is gone.
    bool leggi(std::string& buffer);

    Context& ctx_;
    SerialControl* port_ = nullptr;
    std::int16_t numero_ = 0;
    std::string risposta_;
};

}  // namespace q2::framed

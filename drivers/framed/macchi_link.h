// The Italiana Macchi exchange (model 23): one frame, then the answer read by polling the
// port (the model raises no receive events) until it is classified or the wait ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/answer.h"
#include "core/echo.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::framed {

// The Italiana Macchi codes: a data frame too short to hold a reply text, and any failure of
// the port, answer 1.
inline constexpr AnswerCodes kMacchiCodes{.unreadable = 1, .lineLost = 1};

class MacchiLink {
public:
    explicit MacchiLink(Context& ctx);

    void setPort(SerialControl* port) { port_ = port; }

    std::int16_t eotDelay = 10;      // EOT_DELAY, seconds
    std::int16_t sbloccoDelay = 60;  // SBLOCCO_DELAY, seconds
    // The longest answer kept (an ACK and the data frame of a query); more is no answer.
    static constexpr std::size_t kMaxAnswer = 256;

    // The result code of what became of the answer (answer()): 0 confirmed; refused by the
    // register: 10 its error notice, 40 NAK, 200 busy; 60 no answer, an error notice without
    // its rest or a data frame cut short; 1 a data frame too short, or the port failed; 10 an
    // answer longer than any. Bytes no answer begins with are noise, skipped wherever they
    // stand. The register's one-byte answers name no frame, so an answer to another frame
    // cannot be told from this one's. `attendiDati`: an ACK is followed by a data frame.
    std::int32_t InviaComando(const std::string& testo, bool attendiDati = false);
    Answer answer() const { return answer_; }

    const std::string& testoRisposta() const { return risposta_; }
    std::int16_t numeroFrame() const { return numero_; }

private:
    // What became of the answer; `rifiuto` the register's code when it refused.
    Answer scambia(const std::string& frame, bool attendiDati, std::int32_t& rifiuto);
    // Appends what waits on the line; false (and nothing kept) past kMaxAnswer. Raises
    // RunError when the line is gone.
    bool leggi(std::string& buffer);

    Context& ctx_;
    SerialControl* port_ = nullptr;
    std::int16_t numero_ = 0;
    std::string risposta_;
    Answer answer_ = Answer::Confirmed;
    // A line that echoes hands our frame back ahead of the register's answer, where it would
    // read as a data frame: it is taken off first.
    OwnWrites scritti_;
};

}  // namespace q2::framed

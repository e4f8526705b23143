// What every Micrelec link shares: the settings of an exchange, the judgement of the last
// reply (the reply members), how a judged reply ends a try, and the ready test built on
// the status poll "a/". The serial link (models 26 and 50) and the network links (45, 47,
// 49) differ only in how a command reaches the register and how its reply is taken.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "drivers/micrelec/protocol.h"

namespace q2 {
struct Context;
}

namespace q2::micrelec {

struct ImpostazioniLink {
    std::int16_t MaxRetry = 3;        // tries per command: MaxRetry + 1
    std::int16_t TimeOut = 5;         // seconds: ready test; reply limit of the part-count link
    std::int16_t DelayOnBusy = 5;     // hundredths of a second after an error reply
    bool DisableBusyTest = false;     // the ready test answers "ready" at once
};

class Link {
public:
    // `senzaOperatore`: whether nobody answers a box (the driver's), asked at each paper report.
    Link(Context& ctx, std::function<bool()> senzaOperatore, ImpostazioniLink impostazioni);
    virtual ~Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // One exchange with its tries: 0 done, 1 no readable answer (nothing but noise, a frame
    // whose check fails, a reply not written as the register writes it), 2 no connection (or
    // the line or connection lost under way), 10 an endless answer or the answer to another
    // command, 30 paper (silent), 60 no answer or a cut one, 200 the register stayed busy.
    // On the serial link bytes beside a well-formed reply frame are a noisy line's: they are
    // skipped and the frame is judged. A command that is no query is sent again only when
    // the register said it did not take it (NAK, an error code, busy): once it may have
    // reached the register and its answer is missing, late or unreadable, the exchange fails
    // at once.
    // `CampiAttesi`: the parts of a complete reply without its check field (part-count
    // link only).
    virtual std::int32_t SendComando(const std::string& Comando, int CampiAttesi) = 0;
    // The bytes `Comando` takes on the line, as SendComando writes it: every exchange
    // declares them to the delivery record as its command.
    virtual std::size_t bytesOf(const std::string& Comando) const = 0;
    // True when the register still reports paper, an error or busy once the ready-test
    // time has passed.
    bool AttendiPronto();

    // The judgement of the last reply.
    Risposta risposta;
    ImpostazioniLink impostazioni;

protected:
    // How a judged reply ends the try.
    enum class Esito { Fine, ProssimoTentativo };
    // Busy pause, paper, error: sets `result` and says whether the command is done.
    Esito giudica(std::int32_t& result);
    // Traces the status fields and flags of the judged reply.
    void traceStato();
    void trace(const std::string& text) const;
    void dump(const std::string& bytes) const;
    std::int64_t now() const;
    // The ready test's limit in seconds (the serial link's may change under way).
    virtual std::int16_t secondiPronto() const { return impostazioni.TimeOut; }

    Context& ctx_;
    std::function<bool()> senzaOperatore_;
    // An exchange ended without a whole answer: what the register still sends for it must
    // never be taken as the answer to the next command.
    bool sporco_ = false;
};

}  // namespace q2::micrelec

// The select/poll link of the RCH key-code registers (models 4 and 18) over the serial
// control the facade lends: select the register with a function code, poll its status,
// acknowledge it, send the data frame when there is one, and the connection test. What
// the register sends arrives through the control's receive event and is cleaned to 7
// bits; every wait is a window of two seconds on the program's one wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/answer.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::rch::keycode {

// The key-code registers' codes: an answer to a poll longer than any status block answers 60.
inline constexpr AnswerCodes kKeycodeCodes{.tooLong = 60};

// What sets the two registers' links apart.
struct LinkProfile {
    // The protocol trace (Mizar), written when the program's trace switch is on.
    bool traccia = false;
    // The result of a seventh busy status "C" within one exchange.
    std::int32_t esitoOccupato = 60;
};

class KeycodeLink {
public:
    KeycodeLink(Context& ctx, LinkProfile profile);
    ~KeycodeLink();
    KeycodeLink(const KeycodeLink&) = delete;
    KeycodeLink& operator=(const KeycodeLink&) = delete;

    // CommObj: keeps the control and takes its receive events; the facade has set the
    // port up (threshold 1) and the link never changes its settings.
    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // One exchange: 0 done, 1 refused or answered wrongly, 2 the line lost (unplugged, hung
    // up), 10 no usable status, 60 no answer or more than a status block holds, 200 the
    // register is busy (Mizar). Noise beside an answer is skipped. The control's other
    // errors (the port not open among them) reach the caller.
    std::int32_t SendCom(std::string_view Funzione, std::string_view Parametri);
    // The connection test: 0 connected (or skipped with fNoTest), 1, 10 or 60.
    std::int32_t VerificaRegistratoreConnesso(bool fNoTest);

    void mvarCommObj_OnComm();

    // Asked when the status is "H": true when H means busy now (Mizar's busy test outside
    // a receipt); unset, H is as good as A.
    std::function<bool()> hOccupato;

    std::int32_t StatoLink() const { return statoLink_; }
    const std::string& StatoECR() const { return statoECR_; }

    // The trace of the class (nothing unless the profile traces and the switch is on).
    void traccia(std::string_view testo) const;
    void dump(const std::string& bytes) const;

    // Every wait for the register lasts this long.
    static constexpr std::int64_t kFinestraMs = 2000;
    // Busy statuses that restart an exchange before it gives up.
    static constexpr int kMassimoOccupato = 6;
    // Tries of a select, and of a poll, before the exchange gives up.
    static constexpr int kTentativi = 3;
    // Windows the connection test waits for the EOT after its status.
    static constexpr int kFinestreDopoTest = 3;

private:
    enum Stato : std::int32_t {
        Libero = 0,
        Selezione,
        Interrogazione,
        StatoRicevuto,
        InvioDati,
        Test,
    };
    // Waits one window until `done` holds for the received text; true when it did.
    bool finestra(const std::function<bool()>& done);
    // Waits a window for one handshake byte: 0 when exactly `atteso` came (noise beside it
    // skipped); 60 for nothing, `seAltro` for anything else, each with its trace.
    std::int32_t attendiCarattere(char atteso, std::int32_t seAltro, std::string_view tracciaTimeout,
                                  std::string_view tracciaAltro);
    void svuota();
    void invia(const std::string& bytes);
    // Writes bytes that are no part of the line's command (see scambio).
    void handshake(const std::string& bytes);
    void pausa(double centesimi, bool senzaEventi = false);
    std::int32_t scambio(std::string_view funzione, std::string_view parametri);
    std::int32_t test();
    // Takes what the control received (as the receive event does), at most one answer's
    // worth; notes a line that is gone (a port that is not open raises).
    void prendi();
    // Runs one exchange: 2 (no connection) when the line failed on the way (read or write
    // error, the device gone); a port that is not open raises.
    std::int32_t perLinea(const std::function<std::int32_t()>& scambio);

    Context& ctx_;
    LinkProfile profile_;
    SerialControl* port_ = nullptr;
    std::int32_t statoLink_ = Libero;
    std::string ricevuto_;  // Ricevuto, already cleaned to 7 bits
    std::string frameSelezione_;
    std::string frameDati_;
    std::string statoECR_;
    std::int16_t tentativi_ = 0;
    std::int16_t ripetizioniOccupato_ = 0;
    bool lineaPersa_ = false;  // the port failed in this exchange
};

}  // namespace q2::rch::keycode

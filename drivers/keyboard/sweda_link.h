// The Sweda keyboard link over the serial control the facade lends: each key message is
// written at once, then the register's CR-ended answer is awaited (AttendiRisposta) on the
// program's one wait and classified. The four Sweda classes share this link; where they
// differ, their SwedaTraits say how.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "drivers/keyboard/sweda_protocol.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::keyboard {

// The Sweda registers' codes: a line that stays silent, or ends without its CR, answers 2.
inline constexpr AnswerCodes kSwedaCodes{.missing = 2, .late = 2, .cut = 2};

class SwedaLink {
public:
    SwedaLink(Context& ctx, const SwedaTraits& traits);
    ~SwedaLink();
    SwedaLink(const SwedaLink&) = delete;
    SwedaLink& operator=(const SwedaLink&) = delete;

    // CommObj: keeps the control, reads everything waiting at each read and wants a receive
    // event for every byte.
    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    std::int16_t EOT_DELAY = 30;       // seconds
    std::int16_t INTER_PKT_DELAY = 0;  // hundredths of a second
    std::int16_t INTER_MSG_DELAY = 0;  // hundredths of a second
    char modo;  // the key-lock position of InviaTasti (Sweda204 turns it)

    const SwedaTraits& traits() const { return traits_; }

    // The register's answer is a few short lines (the fiscal closure's the most): more than
    // this is no answer.
    static constexpr std::size_t kMaxAnswer = 16384;

    // Waits for the answer to the message just sent and gives the result code of what became
    // of it (answer()): 0, 2 (no answer, a line without its CR, or the line lost), 10 (an
    // attention line, or more than any answer holds), -2 (the date request), or from an
    // error line 20, -1, 30 or 1. The register's lines name no message, so an answer to
    // another message cannot be told from this one's. The message just sent coming back
    // whole ahead of the answer (a line that echoes) is no answer: it is taken off, and the
    // wait goes on for a line of the register's own. `letturaChiusura`: the fiscal
    // closure's wait, which goes on reading lines for INTER_MSG_DELAY hundredths.
    std::int32_t AttendiRisposta(bool letturaChiusura = false);
    Answer answer() const { return answer_; }
    // The last answer came with a line of its own after its first, a plain answer, asking
    // for the date: a register that writes the request right after its answer can have both
    // read in one wait.
    bool dataChiestaDopoLaRisposta() const;
    // Sends the clear key and waits: 0 answered, 1 a failure of the port (not open, the line
    // gone), 2 whatever else the wait gave.
    std::int32_t InviaClear();
    std::int32_t InviaMeno();
    // A number and its key: a single-precision value with a count of decimals, or (the
    // classes that take numbers as text) a text whose decimals are all typed.
    std::int32_t InviaNumero(float numero, std::string_view tasto, int decimali);
    std::int32_t InviaNumero(std::string_view numero, std::string_view tasto);
    // "K", the key-lock position of InviaTasti, the keys and CR; the wait's result.
    std::int32_t InviaTasti(std::string_view tasti);
    // Sends one whole message (input still pending is dropped first) and waits.
    std::int32_t InviaEAttendi(const std::string& messaggio, bool letturaChiusura = false);
    // Sends one whole message without waiting (input still pending is dropped first).
    void Invia(const std::string& messaggio);
    void Pausa(std::int16_t centesimi);

    // The trace of the class's style, and a message as the member traces show it.
    void traccia(std::string_view testo) const;
    // A trace line preceded by the date and time, whatever the class's style.
    void tracciaConData(std::string_view testo) const;
    void tracciaMessaggio(const std::string& messaggio, bool apostrofoFinale = true) const;
    void dump(const std::string& bytes, bool ricevuto) const;

    void mvarCommObj_OnComm();

private:
    struct Attesa {
        std::int32_t risultato;
        bool rigaErrore;  // the wait ended on an error line
    };
    Attesa attendi(bool letturaChiusura, bool inviaClear);
    // The wait ends without an answer: traced, its result code.
    Attesa fallita(Answer a, std::string_view perche);
    std::int32_t numero(const std::string& testo, std::string_view tasto, int decimali);
    void ricevi();

    Context& ctx_;
    const SwedaTraits& traits_;
    SerialControl* port_ = nullptr;
    std::string buffer_;
    // The message last sent, until its echo came back or what came showed it would not.
    std::string echoDue_;
    bool risposta_ = false;
    // What ends the wait without an answer: more than any answer holds, or the line gone
    // (unplugged, hung up).
    std::optional<Answer> fine_;
    Answer answer_ = Answer::Confirmed;
};

}  // namespace q2::keyboard

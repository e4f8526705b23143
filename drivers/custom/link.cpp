#include "drivers/custom/link.h"

#include <exception>

#include "core/answer.h"
#include "core/context.h"
#include "core/echo.h"
#include "core/fields.h"
#include "core/ini.h"
#include "drivers/custom/protocol.h"
#include "platform/clock.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::custom {

namespace {

// Sends of 2001 while the printer answers that the date was not taken yet.
constexpr int kInviiDataOra = 3;

// The printers' result codes for what became of an answer: a wait that ends on anything but
// a reply it can cut (nothing, the start of a reply, text no reply starts with, replies the
// polled link asked again for in vain) is a time-out.
constexpr AnswerCodes kCodici{.unreadable = codice::Timeout};
// A port not open fails with the printers' internal error, as any error of the serial
// control; it took nothing of the command.
constexpr AnswerCodes kPortaChiusa{.notSent = codice::ErroreGenerico};

}  // namespace

Link::Link(Context& ctx, std::int32_t codiceValoreNonValido)
    : ctx_(ctx), codiceValoreNonValido_(codiceValoreNonValido) {}

std::int32_t Link::InviaComando(std::string_view Gruppo, std::string_view Comando, std::string_view Dati,
                                bool fRisposta, std::string* Risposta) {
    // A control byte in the data would split the frame: such a command never goes out.
    if (!printable(Gruppo) || !printable(Comando) || !printable(Dati)) {
        ctx_.MsgRisultato = "Valori non validi";
        return codice::ValoriNonValidi;
    }
    // Whatever goes wrong with the port or the socket ends this command, never the operation around it.
    try {
        scrittoPerComando_ = false;
        comandoInviato_ = std::string(Gruppo) + std::string(Comando);
        const std::string frame = buildFrame(Gruppo, Comando, Dati);
        std::int32_t r = scambia(frame, fRisposta);
        if (r == kChiedeDataOra) r = richiestaDataOra(frame, fRisposta);
        if (r != 0 || !Risposta || Risposta->empty()) return r;
        const auto dati = replyData(buffer_);
        if (!dati) throw RunError(errnum::SubscriptOutOfRange, "Reply too short");
        *Risposta = *dati;
        return 0;
    } catch (const AnswerEnded& e) {
        trace(e.answer == Answer::TooLong ? "risposta oltre " + std::to_string(kMaxAnswer) + " caratteri"
                                          : std::string("connessione chiusa durante il comando"));
        buffer_.clear();
        return kCodici(e.answer);
    } catch (const RunError& e) {
        // The port refusing the frame or failing under the wait (a line hung up) ends here too.
        if (clsLogFile* log = ctx_.log()) log->WriteLine("InviaComando ERRORE: " + e.description());
        ctx_.MsgRisultato = "Errore interno: " + e.description() + ". Contattare assistenza";
        const bool senzaPorta = e.number() == commerr::PortNotOpen || e.number() == errnum::ObjectNotSet;
        if (senzaPorta && !scrittoPerComando_) return notSent(ctx_, kPortaChiusa);
    } catch (const std::exception& e) {
        if (clsLogFile* log = ctx_.log()) log->WriteLine(std::string("InviaComando ERRORE: ") + e.what());
        ctx_.MsgRisultato = std::string("Errore interno: ") + e.what() + ". Contattare assistenza";
    }
    return codice::ErroreGenerico;
}

std::int32_t Link::InviaComandoVerifica(std::string_view Gruppo, std::string_view Comando, std::string_view Dati,
                                        std::string_view Atteso, std::int32_t CodiceErrore) {
    if (!pronto()) return codice::Connessione;
    const std::int32_t r = InviaComando(Gruppo, Comando, Dati, true);
    if (r != 0) return r;
    return q2::replyField(buffer_, 9, Atteso.size()) == Atteso ? 0 : CodiceErrore;
}

std::int32_t Link::VerificaStato() { return InviaComandoVerifica("1", "011", "", "00", codice::Occupato); }

void Link::limitaRisposta() const {
    if (buffer_.size() > kMaxAnswer) throw AnswerEnded{Answer::TooLong};
}

std::int32_t Link::codeOf(Answer answer) { return kCodici(answer); }

std::int32_t Link::senzaRisposta() const {
    if (stato_ == Stato::CaratteriAnomali) return kCodici(Answer::Unreadable);
    const std::size_t inizio = buffer_.find_first_not_of(ACK);
    if (inizio == std::string::npos) return kCodici(Answer::Missing);
    return kCodici(buffer_[inizio] == STX ? Answer::Cut : Answer::Unreadable);
}

Echo Link::skipEcho() {
    const Echo echo = scritti_.skip(buffer_);
    if (echo == Echo::Whole) trace("eco di quanto inviato");
    return echo;
}

void Link::scritto(const std::string& bytes) {
    scrittoPerComando_ = true;
    scritti_.wrote(bytes);
}

bool Link::rispostaAdAltroComando() const {
    return !isErrorReply(buffer_) && q2::replyField(buffer_, 5, comandoInviato_.size()) != comandoInviato_;
}

std::int32_t Link::valutaRisposta() {
    if (rispostaAdAltroComando()) {
        trace("risposta ad altro comando: " + buffer_);
        return kCodici(Answer::Foreign);
    }
    if (!isErrorReply(buffer_)) return 0;
    const std::string code = errorCode(buffer_);
    if (code == "03") {
        ctx_.MsgRisultato = "Valore non valido";
        return codiceValoreNonValido_;
    }
    if (code == "57") return kChiedeDataOra;
    if (code == "54") return codice::ChiusuraNecessaria;
    ctx_.MsgRisultato = "Errore " + code;
    return codice::ErroreGenerico;
}

bool Link::EstraiRisposta() { return cutReply(buffer_); }

std::int32_t Link::richiestaDataOra(const std::string& frame, bool fRisposta) {
    // A printer that asks for the clock while it is being set would be asked again without end.
    if (impostandoDataOra_) {
        ctx_.MsgRisultato = "Errore 57";
        return codice::ErroreGenerico;
    }
    const std::int32_t r = ImpostaDataOra();
    if (r != 0) return r;
    // The command that drew the request has not been carried out: it goes once more.
    const std::int32_t again = scambia(frame, fRisposta);
    if (again != kChiedeDataOra) return again;
    ctx_.MsgRisultato = "Errore 57";
    return codice::ErroreGenerico;
}

std::int32_t Link::ImpostaDataOra() {
    const std::string kept = buffer_;
    const std::string comando = comandoInviato_;
    const DateTime now = ctx_.clock.now();
    auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10); };
    const std::string dati = two(now.day) + two(now.month) + two(now.year % 100) + two(now.hour) + two(now.minute);

    impostandoDataOra_ = true;
    std::int32_t r = codice::ErroreGenerico;
    for (int i = 0; i < kInviiDataOra; ++i) {
        r = InviaComando("2", "001", dati, true);
        if (r != 0) break;
        const std::string esito = q2::replyField(buffer_, 5, 5);
        if (esito == "20010") break;
        r = codice::ErroreGenerico;
        if (esito != "20011" && esito != "20012") break;
    }
    impostandoDataOra_ = false;
    buffer_ = kept;
    comandoInviato_ = comando;
    return r;
}

void Link::trace(const std::string& text) const { ScriviDebug(ctx_, text, ctx_.log()); }

// The dumps of this family always carry the outgoing arrow.
void Link::dump(const std::string& bytes) const { ScriviDumpHex(ctx_, bytes, ctx_.log(), false); }

}  // namespace q2::custom

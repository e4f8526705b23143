#include "drivers/epson/web_transport.h"

#include <exception>

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"
#include "drivers/epson/web_protocol.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"

namespace q2::epsonweb {

namespace {

constexpr std::int32_t kOk = codice::Fatto;
constexpr std::int32_t kErrore = codice::ErroreGenerico;
constexpr std::int32_t kOccupato = codice::Occupato;

// The printer's result codes for what became of an answer: a printer not reached or a
// connection that failed is a failed request (1), and a wait that ends without a whole HTTP
// answer (nothing, the start of one, text no HTTP answer starts with) a time-out.
constexpr AnswerCodes kCodici{.unreadable = codice::Timeout, .lineLost = codice::ErroreGenerico};

// A read with nothing pending blocks no longer than this, so that the answer is looked at
// every tenth of a second and the time-out stays accurate.
constexpr std::int32_t kReadIdleMs = 50;

// The printer takes one request per connection: each ends with its answer, whatever it was.
struct ClosesAfterAnswer {
    TcpSocket& socket;
    ~ClosesAfterAnswer() { socket.Chiudi(1000); }
};

}  // namespace

WebTransport::WebTransport(Context& ctx) : ctx_(ctx) {
    socket_.MaxInattivitaLetturaMs = kReadIdleMs;
    socket_.useWait(ctx.pump, ctx.clock, ctx.delivery);
}

std::int32_t WebTransport::InviaRichiestaHttp(const std::string& ComandoXml, const std::string& CodiciAccettati) {
    // An answer left unread by an earlier operation does not hold up the next one; only a
    // request that is still running does.
    if (stato_ == kFallita || stato_ == kScaduta || stato_ == kRisposta) stato_ = kPronta;
    if (stato_ != kPronta) return kOccupato;

    const std::string request = httpRequest(ComandoXml, TimeoutStampante);
    ScriviDebug(ctx_, "Invio:\r\n" + cp(request), ctx_.log());

    try {
        stato_ = kInviata;
        buffer_.clear();
        corpo_.clear();
        rispostaOk_ = false;
        ended_.reset();

        ClosesAfterAnswer closer{socket_};
        // A printer that cannot be reached is a lost connection, as one that goes mid-answer.
        if (socket_.Connetti(ctx_.cfg.CfgIP, ctx_.cfg.CfgTcpPort, 0, 5000) != 1) {
            ScriviDebug(ctx_, cp(request), ctx_.log());
            ScriviDebug(ctx_, socket_.UltimoErrore(), ctx_.log());
            stato_ = kFallita;
            return kCodici(Answer::LineLost);
        }
        socket_.InviaStringa(request);

        const std::int64_t start = ctx_.clock.monotonicMs();
        for (;;) {
            Attendi(ctx_, 10, false);
            LeggiRispostaHttp(CodiciAccettati);
            ctx_.pump.doEvents();
            if (stato_ == kInviata || stato_ == kInRicezione) {
                const std::int64_t seconds = (ctx_.clock.monotonicMs() - start) / 1000;
                if (seconds > TimeoutSecondi) {
                    stato_ = kScaduta;
                    return kCodici(senzaRisposta());
                }
                continue;
            }
            ScriviDebug(ctx_, corpo_, ctx_.log());
            if (ended_) return kCodici(*ended_);
            return stato_ == kRisposta ? kOk : kErrore;
        }
    } catch (const std::exception&) {
        stato_ = kFallita;
        return kErrore;
    }
}

void WebTransport::LeggiRispostaHttp(const std::string& CodiciAccettati) {
    try {
        stato_ = kInRicezione;
        const std::string piece = socket_.RiceviStringa();
        buffer_ += piece;
        if (ctx_.CfgDebug && ctx_.LogFile) ctx_.LogFile->WriteLine("\r\n" + piece, false, false);
        if (buffer_.size() > kMaxAnswer) {
            ScriviDebug(ctx_, "risposta oltre " + std::to_string(kMaxAnswer) + " caratteri", ctx_.log());
            buffer_.clear();
            ended_ = Answer::TooLong;
            stato_ = kFallita;
            return;
        }

        const bool peerClosed = piece.empty() && !socket_.Connesso();
        HttpAnswer answer = readAnswer(buffer_, CodiciAccettati, peerClosed);
        // Closed before a whole answer came: the connection, not the printer, failed. A
        // refusal whose end is the close (an error status without a length) is an answer.
        if (peerClosed && answer.kind == AnswerKind::Negative && answer.body.empty() &&
            readAnswer(buffer_, CodiciAccettati, false).kind == AnswerKind::Incomplete && !refusalStatus(buffer_)) {
            ScriviDebug(ctx_, "connessione chiusa prima della risposta completa", ctx_.log());
            ended_ = Answer::LineLost;
            stato_ = kFallita;
            return;
        }
        switch (answer.kind) {
            case AnswerKind::Incomplete: break;
            case AnswerKind::Positive:
                corpo_ = std::move(answer.body);
                rispostaOk_ = true;
                stato_ = kRisposta;
                break;
            case AnswerKind::Negative:
                corpo_ = std::move(answer.body);
                stato_ = kFallita;
                break;
        }
    } catch (const std::exception&) {
        stato_ = kFallita;
    }
}

Answer WebTransport::senzaRisposta() const {
    // What the wait held when it ran out: nothing, the start of an answer that never ended,
    // or text no HTTP answer starts with.
    if (buffer_.empty()) return Answer::Missing;
    const std::string_view head = std::string_view(buffer_).substr(0, 5);
    return std::string_view("HTTP/").substr(0, head.size()) == head ? Answer::Cut : Answer::Unreadable;
}

std::string WebTransport::LeggiElemento(const std::string& NomeElemento, const std::string& Predefinito) const {
    return readElement(corpo_, NomeElemento, Predefinito);
}

std::optional<std::string> WebTransport::Elemento(const std::string& NomeElemento) const {
    return findElement(corpo_, NomeElemento);
}

}  // namespace q2::epsonweb

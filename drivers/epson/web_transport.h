// The exchange of the Epson web driver: one HTTP request per printer command, written by
// hand over a TCP connection of its own, and the wait for its answer. The wait yields to
// the front end, so a request state keeps a second request from starting meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/answer.h"
#include "platform/tcp_socket.h"

namespace q2 {

struct Context;

namespace epsonweb {

// Request states.
enum StatoRichiesta : std::int32_t {
    kFallita = 1,      // the answer is negative or unreadable, or the connection failed
    kCreata = 2,       // the driver is being created
    kPronta = 4,       // a new request may start
    kInviata = 5,      // the request is going out
    kScaduta = 6,      // no complete answer came in time
    kInRicezione = 7,  // part of the answer is in
    kRisposta = 8,     // a positive answer is complete and not yet read
};

class WebTransport {
public:
    explicit WebTransport(Context& ctx);
    WebTransport(const WebTransport&) = delete;
    WebTransport& operator=(const WebTransport&) = delete;

    // Posts `ComandoXml` to CfgIP:CfgTcpPort and waits for its answer: 0 positive, 1 negative
    // or failed, the printer not reached or the connection closed before a whole answer came
    // (the wait ends then), 10 an answer longer than kMaxAnswer, 60 no complete answer within
    // TimeoutSecondi (text no HTTP answer starts with included), 200 a request under way.
    // `CodiciAccettati`: answer codes, separated by "|", that count as success too.
    std::int32_t InviaRichiestaHttp(const std::string& ComandoXml, const std::string& CodiciAccettati = "");
    // The text of an element of the last answer's body, or `Predefinito`.
    std::string LeggiElemento(const std::string& NomeElemento, const std::string& Predefinito) const;
    // The same, telling a missing element apart.
    std::optional<std::string> Elemento(const std::string& NomeElemento) const;
    // Puts the transport back to ready once the caller has read the answer. A request that
    // is still waiting (the caller came in through a yield) keeps its state.
    void Pronto() {
        if (stato_ != kInviata && stato_ != kInRicezione) stato_ = kPronta;
    }

    std::int32_t stato() const { return stato_; }
    void setStato(std::int32_t s) { stato_ = s; }
    const std::string& CorpoRisposta() const { return corpo_; }
    bool fRispostaOk() const { return rispostaOk_; }

    std::int16_t TimeoutSecondi = 10;  // how long to wait for an answer
    // The most of an answer kept, headers and body: far beyond any answer of the printer's
    // service; a longer one is dropped as unreadable.
    static constexpr std::size_t kMaxAnswer = 256u << 10;
    std::string TimeoutStampante;      // the printer-side time-out of the request line

private:
    // Takes what has arrived and classifies the answer so far.
    void LeggiRispostaHttp(const std::string& CodiciAccettati);
    // What became of an answer the wait ran out on, by what had come of it.
    Answer senzaRisposta() const;

    Context& ctx_;
    TcpSocket socket_;
    std::int32_t stato_ = kCreata;
    std::string buffer_;  // BufferRicezione
    std::string corpo_;   // CorpoRisposta
    bool rispostaOk_ = false;
    // What ended the answer before it was whole: more than kMaxAnswer, the printer closing
    // the connection.
    std::optional<Answer> ended_;
};

}  // namespace epsonweb
}  // namespace q2

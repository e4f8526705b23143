// The exchange with a Ditron register's web service: a session opened on "/ecrwec/init",
// the batch posted to "/ecrwec/cmd/batch" and its JSON reply read, the session closed, and
// the answer file the batch asked for downloaded from "/dwn/".
#pragma once

#include <cstdint>
#include <string>

#include "drivers/ditron_command/protocol.h"
#include "platform/http_client.h"

namespace q2 {

struct Context;

namespace ditroncmd {

class HttpLink {
public:
    explicit HttpLink(Context& ctx) : ctx_(ctx) {}

    std::string UtenteECR, PasswordECR;  // never traced
    std::int16_t TimeoutDownload = 5;
    // A register that answers the session's opening busy is asked again, a tenth of a second
    // later, while this long has not passed since the first asking; the last asking may then
    // take its whole wait.
    static constexpr std::int64_t kAttesaOccupatoMs = 2000;
    static constexpr std::int16_t kPausaOccupato = 10;  // hundredths

    // One exchange (`InviaComandiHTTP`): 0, 1 (refused request or unreadable reply: the box
    // "Errore nell'invio del pacchetto HTTP"), 2 (the service not reached or the connection
    // lost), 10 (the register refused, or a reply that is no reply or has no end), 60 (no
    // answer), 200 (the register stayed busy). The record is clean afterwards.
    std::int32_t InviaComandiHTTP(FileComandiDitron& record, std::int16_t Timeout, const std::string& NomeRisposta,
                                  std::string& Risposta);

private:
    std::int32_t invia(FileComandiDitron& record, std::int16_t Timeout, const std::string& NomeRisposta,
                       std::string& Risposta);
    // The session's opening and close, and the download of an answer file, are handshakes:
    // they leave the delivery record to the batch.
    std::int32_t AperturaSessione(HttpClient& client);
    // 0 answered (200, 404, 405), 60 no answer, 2 the connection failed, 10 a response that
    // is none or too long; throws for 401 and other statuses.
    std::int32_t EseguiRichiestaHTTP(HttpClient& client, const std::string& method, const std::string& path,
                                     const HttpClient::Params& params, HttpClient::Response& response);
    void ChiusuraSessione(HttpClient& client);
    std::int32_t LeggiEsitoJSON(const HttpClient::Response& response, std::int32_t codiceFallimento);
    std::int32_t ScaricaFile(HttpClient& client, const std::string& nome, std::string& testo);
    void box(const std::string& id, const std::string& text);
    void scriviLog(const std::string& riga);

    Context& ctx_;
    bool verificaFallita_ = false;  // the last connection check failed, and said why
    bool riservato_ = false;        // this exchange's failure is not logged again
};

}  // namespace ditroncmd
}  // namespace q2

#include "drivers/ditron_command/link_http.h"

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/services.h"
#include "drivers/ditron_command/json/JSONDecode.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/delivery.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"

namespace q2::ditroncmd {

namespace {

const char* const kForm = "application/x-www-form-urlencoded;charset=UTF-8";
constexpr std::int32_t kRichiestaFallita = -999;
// The service's replies are a few lines of JSON and its answer files a line or two: a
// response longer than this is none of them.
constexpr std::size_t kMaxAnswer = 1u << 20;

// The reply body as the reader takes it: the service answers in UTF-8.
std::string testoCorpo(const HttpClient::Response& r) { return cp(r.body); }

}  // namespace

void HttpLink::box(const std::string& id, const std::string& text) {
    MessageBoxRequest b;
    b.id = id;
    b.text = text;
    ctx_.ui.messageBox(b);
}

void HttpLink::scriviLog(const std::string& riga) {
    if (!riservato_ && ctx_.log()) ctx_.log()->WriteLine(riga);
}

std::int32_t HttpLink::EseguiRichiestaHTTP(HttpClient& client, const std::string& method, const std::string& path,
                                          const HttpClient::Params& params, HttpClient::Response& response) {
    std::string error;
    const std::string contentType = params.empty() && method == "POST" ? "" : kForm;
    if (!client.request(method, "http://" + ctx_.cfg.CfgIP + path, params, contentType, response, error)) {
        ScriviDebug(ctx_, path + ": " + error, ctx_.log());
        switch (client.lastFailure()) {
            case HttpClient::Failure::Connection: return resultCode(Answer::LineLost);
            case HttpClient::Failure::TooLong: return resultCode(Answer::TooLong);
            case HttpClient::Failure::Other: return resultCode(Answer::Unreadable);
            default: return resultCode(Answer::Missing);
        }
    }
    if (response.status == 200 || response.status == 404 || response.status == 405) return 0;
    if (response.status == 401) {
        box("ditron.rest-login", "Verificare parametri autenticazione accesso ECR");
        scriviLog("Errore di autenticazione");
        throw RunError(kRichiestaFallita, "Errore di autenticazione");
    }
    scriviLog("Errore su SendHTTP:" + std::string(kCrLf) + cp(response.diagnostic));
    throw RunError(kRichiestaFallita, "Errore chiamata HTTP");
}

std::int32_t HttpLink::AperturaSessione(HttpClient& client) {
    Handshake h(ctx_.delivery);
    HttpClient::Response r;
    if (const std::int32_t rc = EseguiRichiestaHTTP(client, "POST", "/ecrwec/init", {}, r); rc != 0) return rc;
    std::string corpo = testoCorpo(r);
    JSONDecode json;
    json.Load(corpo);
    const JSONRecord* result = nullptr;
    if (!json.GetVal("result", result)) return resultCode(Answer::Unreadable);
    const double v = leadingNumber(result->Valore);
    if (v == 0 || v == 2) return 0;
    if (v == 5) return codice::Occupato;
    return resultCode(Answer::Unreadable);
}

void HttpLink::ChiusuraSessione(HttpClient& client) {
    Handshake h(ctx_.delivery);
    HttpClient::Response r;
    EseguiRichiestaHTTP(client, "POST", "/ecrwec/close", {}, r);
}

std::int32_t HttpLink::LeggiEsitoJSON(const HttpClient::Response& response, std::int32_t codiceFallimento) {
    std::string corpo = testoCorpo(response);
    const std::string intero = corpo;
    JSONDecode json;
    json.Load(corpo);
    const JSONRecord* code = nullptr;
    std::string messaggio;
    if (json.GetVal("code", code)) {
        if (leadingNumber(code->Valore) == 0) return 0;
        const JSONRecord* msg = nullptr;
        messaggio = "Errore nell'esecuzione del comando:" + std::string(kCrLf) +
                    (json.GetVal("msg", msg) ? msg->Valore : intero);
    } else {
        messaggio = "Stringa di risposta scorretta" + std::string(kCrLf) + intero;
    }
    if (ctx_.log()) ctx_.log()->WriteLine(messaggio);
    box("ditron.rest-batch-error", messaggio);
    return codiceFallimento;
}

std::int32_t HttpLink::ScaricaFile(HttpClient& client, const std::string& nome, std::string& testo) {
    Handshake h(ctx_.delivery);
    const std::int64_t deadline = ctx_.clock.monotonicMs() + std::int64_t{TimeoutDownload} * 1000;
    try {
        for (;;) {
            HttpClient::Response r;
            // Until the register has written the file the service answers 404.
            if (EseguiRichiestaHTTP(client, "GET", "/dwn/" + nome, {}, r) == 0 && r.status == 200) {
                testo = r.body;
                return 0;
            }
            const std::int64_t now = ctx_.clock.monotonicMs();
            if (now >= deadline) return resultCode(Answer::Missing);
            ctx_.pump.waitUntil(ctx_.clock, std::min(deadline, now + 2000));
        }
    } catch (const RunError&) {
        return 1;
    }
}

std::int32_t HttpLink::InviaComandiHTTP(FileComandiDitron& record, std::int16_t Timeout,
                                        const std::string& NomeRisposta, std::string& Risposta) {
    // The server checks the connection again every few seconds while the register stays
    // away: the operator sees each failed check's box, the log says why only at the first.
    const bool verifica = record.Stato == Tipo::Verifica;
    riservato_ = verifica && verificaFallita_;
    std::int32_t rc;
    try {
        rc = invia(record, Timeout, NomeRisposta, Risposta);
    } catch (...) {
        riservato_ = false;
        throw;
    }
    riservato_ = false;
    if (verifica) verificaFallita_ = rc != 0;
    return rc;
}

std::int32_t HttpLink::invia(FileComandiDitron& record, std::int16_t Timeout, const std::string& NomeRisposta,
                             std::string& Risposta) {
    const std::string testo = ComponiTesto(record, true);
    const Tipo stato = record.Stato;
    bool sessione = false;
    HttpClient client(ctx_.pump, ctx_.clock, ctx_.delivery);
    // The batch (or the connection check's question) is the command; the session around it
    // and the download of its answer file are the link's own. A batch that never went, its
    // session refused or never opened, surely never reached the register.
    ctx_.delivery.expect(HttpClient::kRequest);
    client.connectTimeoutS = 10;
    client.readTimeoutS = 10;
    client.maxResponseBytes = kMaxAnswer;
    client.user = UtenteECR;
    client.password = PasswordECR;
    try {
        const std::int64_t deadline = ctx_.clock.monotonicMs() + kAttesaOccupatoMs;
        for (;;) {
            const std::int32_t rc = AperturaSessione(client);
            if (rc == 0) break;
            if (rc != 200 || ctx_.clock.monotonicMs() >= deadline) {
                record.Clean();
                return rc;
            }
            // A busy register is asked again a tenth of a second later.
            Attendi(ctx_, kPausaOccupato);
        }
        sessione = true;
        std::int32_t rc = 0;
        HttpClient::Response r;
        switch (stato) {
            case Tipo::Nulla: break;
            case Tipo::Verifica: rc = EseguiRichiestaHTTP(client, "GET", "/ecrwec/ecrconfig", {{"id", "7"}}, r); break;
            case Tipo::Scontrino:
            case Tipo::NonFiscale:
            case Tipo::Comando: {
                const int letturaPrecedente = client.readTimeoutS;
                if (Timeout > 0) client.readTimeoutS = Timeout;
                rc = EseguiRichiestaHTTP(client, "POST", "/ecrwec/cmd/batch",
                                         {{"file", "scont.txt"}, {"content", testo}, {"async", "false"}}, r);
                client.readTimeoutS = letturaPrecedente;
                // Only the reply to the batch says it ran: without one (no reply, the
                // connection lost, a reply cut or without end) the batch may or may not
                // have run, and it is never sent again.
                if (rc == 0) rc = LeggiEsitoJSON(r, 10);
                break;
            }
            default: throw RunError(kRichiestaFallita, "Documento non supportato");
        }
        // The commands have run: a close that fails is the register's business only.
        try {
            ChiusuraSessione(client);
        } catch (const RunError& e) {
            if (ctx_.log()) ctx_.log()->WriteLine("Chiusura sessione non riuscita: " + e.description());
        }
        sessione = false;
        if (!NomeRisposta.empty() && rc == 0) rc = ScaricaFile(client, NomeRisposta, Risposta);
        record.Clean();
        client.closeConnections();
        return rc;
    } catch (const RunError&) {
        // An open session would keep the register busy for every later init.
        if (sessione) {
            try {
                ChiusuraSessione(client);
            } catch (const RunError&) {
            }
        }
        record.Clean();
        box("ditron.rest-send-error", "Errore nell'invio del pacchetto HTTP");
        return 1;
    }
}

}  // namespace q2::ditroncmd

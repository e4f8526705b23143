/*
 * Turns receipts, payments, closures, voids and returns into PRINTF command bodies and sends each
 * through InviaComando, where 0 means the register took it. A sale row raises
 * fSubtotaleDaInviare_, and the next payment sends the subtotal first. Closing a receipt sends no
 * closing command: it can query two counters and hand them to the core as the last-receipt record.
 * Voids and returns compare the serial number they are given with Matricola, which GetSerialNo
 * fills.
 */
#include "drivers/rch/RCH_ONDA.h"

#include "core/context.h"
#include "core/numbers.h"
#include "core/services.h"
#include "core/state_files.h"
#include "core/layout.h"

namespace q2 {

namespace {

rch::Profilo profiloOnda() {
    rch::Profilo p;
    p.modello = 22;
    p.sezione = " 22";
    p.link.frame = rch::FrameKind::Onda;
    // The opening asks for RT mode while it is off.
    p.chiedeRTQuandoServe = true;
    return p;
}

constexpr std::int32_t kNonSupportato = codice::NonSupportato;

}  // namespace

RCH_ONDA::RCH_ONDA(Context& ctx) : PrintfDriver(ctx, profiloOnda(), std::make_unique<rch::SerialTransport>(ctx)) {
    leggiConfigurazioneSeriale();
    extendTotal_ = leggiNumero("EXTEND_TOTAL", "9", extendTotal_);
    // The cap limits the payment numbers InviaTotale passes on; a value below 5 also selects its
    // shorter tender map.
    if (extendTotal_ > 9) extendTotal_ = 9;
    getDatiRT_ = leggiNumero("GET_DATI_RT", "0", 0) == 1;
    LeggiTotalizzatori(ctx, 22, "CONTANTE:1|ASSEGNI:3|CARTE:4|BANCOMAT:4|NONPAGATO:2", OutOfRange::Skip);
}

std::string RCH_ONDA::GetSerialNo() {
    // A failed query returns an empty text but leaves Matricola as it was, so voids and returns
    // still compare with the last serial number read.
    if (InviaComando(rch::kInterrogazione, "</?m") != 0) return {};
    Matricola = link().UltimaRisposta();
    return Matricola;
}

bool RCH_ONDA::IsRT() { return chiediRT(); }

std::int32_t RCH_ONDA::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    return apriScontrino(CodiceLotteria);
}

std::int32_t RCH_ONDA::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                 Currency ScontoValore, float Sconto) {
    const std::optional<std::string> corpo = corpoRiga(Qta, Prezzo, Reparto, Descrizione);
    // Both bodies are built before anything is sent, so a row or discount that cannot be written
    // is refused whole.
    if (!corpo || !corpoSconto(ScontoValore, Sconto)) return codice::ValoriNonValidi;
    fSubtotaleDaInviare_ = true;
    if (Qta < 0) {
        // The row follows only if "r" was accepted; otherwise it would go out without the command
        // that marks its negative quantity.
        const std::int32_t esito = InviaComando(rch::kComando, "r");
        if (esito != 0) return esito;
    }
    const std::int32_t esito = InviaComando(rch::kComando, *corpo);
    if (esito != 0) return esito;
    return InviaScontoRiga(ScontoValore, Sconto);
}

std::int32_t RCH_ONDA::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (fSubtotaleDaInviare_) {
        const std::int32_t esito = InviaSubtotale(Currency{}, 0);
        fSubtotaleDaInviare_ = false;
        // A payment after a subtotal the register did not confirm would pay an unknown total.
        if (esito != 0) return esito;
    }
    // Only a positive amount is sent. With zero or less the command is the tender alone, such as
    // "T3".
    const std::string parteImporto = Importo.raw > 0 ? "/$" + rch::centsText(Importo) : std::string();
    const TenderNumbers& tot = ctx_.tot;
    const bool ridotto = extendTotal_ < 5;
    // A configured tender number wins when it is above zero; otherwise the fixed number applies.
    // For type "A" with TotAssegni 0, that is 3 when EXTEND_TOTAL is 4, but 4 when it is 9. Types
    // without a letter here use TotNum: 1 and 2 pass unchanged, while 7 becomes 3 with
    // EXTEND_TOTAL 4, 6 with EXTEND_TOTAL 6 and stays 7 with EXTEND_TOTAL 9.
    auto oppure = [](std::int16_t valore, std::int32_t riserva) { return valore > 0 ? valore : riserva; };
    std::int32_t tender = 0;
    if (TotType == "C") tender = oppure(tot.TotContante, 1);
    else if (TotType == "N") tender = oppure(tot.TotNonPagato, 2);
    else if (TotType == "B") tender = oppure(tot.TotBancomat, 3);
    else if (TotType == "A") tender = oppure(tot.TotAssegni, ridotto ? 3 : 4);
    else if (TotType == "R") tender = oppure(tot.TotCarte, ridotto ? 3 : 5);
    else if (TotNum == 1 || TotNum == 2) tender = TotNum;
    else if (ridotto) tender = 3;
    else tender = TotNum <= extendTotal_ ? TotNum : extendTotal_;
    // A tender number that is no number of the field goes nowhere.
    const std::optional<std::string> numeroTender = rch::wholeNumber(tender);
    if (!numeroTender) return codice::ValoriNonValidi;
    return InviaComando(rch::kComando, "T" + *numeroTender + parteImporto);
}

std::int32_t RCH_ONDA::InviaChiusuraScontrino(std::int32_t) {
    nuovoDocumento();
    if (!getDatiRT_) return 0;
    // Eight zeros stand for counters that were not read: they are still written when CfgWrStatoRT
    // is off or either query fails. Otherwise the closure number comes first and the receipt
    // number second, four digits each: answers of "12" and a text ending in "0034" give
    // "00120034".
    std::string riga = "00000000";
    if (ctx_.cfg.CfgWrStatoRT > 0 && InviaComando(rch::kInterrogazione, "</?7") == 0) {
        const std::string chiusura =
            layout::formatNumber(static_cast<long long>(leadingNumber(link().UltimaRisposta())), "0000");
        if (InviaComando(rch::kInterrogazione, "</?s") == 0) {
            const std::string& s = link().UltimaRisposta();
            // Only the last four characters hold the number wanted here; a shorter answer is used
            // whole.
            const std::string ultime = s.size() > 4 ? s.substr(s.size() - 4) : s;
            riga = chiusura + layout::formatNumber(static_cast<long long>(leadingNumber(ultime)), "0000");
        }
    }
    ScriviLastSco(ctx_, riga, Matricola);
    return 0;
}

std::int32_t RCH_ONDA::InviaAperturaCassetto() {
    CambiaModo("R");
    return InviaComando(rch::kComando, "C86");
}

std::int32_t RCH_ONDA::InviaChiusuraFiscale() {
    std::int32_t esito = CambiaModo("Z");
    // The closure command goes out only if the change to mode Z succeeded. Mode R is asked for in
    // either case, after the pause, and the result returned is that of the closure, not of the
    // change back.
    if (esito == 0) esito = InviaComando(rch::kComando, "C10");
    Attendi(ctx_, 100);
    CambiaModo("R");
    return esito;
}

std::int32_t RCH_ONDA::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                        Currency, const std::string& LocMatricola) {
    if (!ctx_.fModoRT) return codice::NonAmmessa;
    // An empty serial number is taken as this register's own document; a different one is refused
    // before anything is sent.
    if (!LocMatricola.empty() && LocMatricola != Matricola) return kNonSupportato;
    const std::optional<std::string> corpo = corpoRiferimento("k/&", DataSco, NumSco, NumChiusura, "", "");
    if (!corpo) return codice::ValoriNonValidi;
    nuovoDocumento();
    const std::int32_t esito = InviaComando(rch::kComando, *corpo);
    if (esito != 0) return esito;
    // Called for its counter record alone, which it writes only with GET_DATI_RT on.
    if (ctx_.cfg.CfgWrStatoRTOnVoid) InviaChiusuraScontrino(0);
    // A void that went through answers AnnulloProprio and not 0, so a caller cannot test for zero
    // alone.
    return codice::AnnulloProprio;
}

std::int32_t RCH_ONDA::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                std::int16_t NumChiusura, const std::string& LocMatricola) {
    if (!ctx_.fModoRT) return kNonSupportato;
    if (!LocMatricola.empty() && LocMatricola != Matricola) return codice::NonAmmessa;
    const std::optional<std::string> corpo = corpoRiferimento("r/&", DataSco, NumSco, NumChiusura, "", "");
    if (!corpo) return codice::ValoriNonValidi;
    // Runs only once the request has passed its checks, so a refused return leaves the document
    // state untouched.
    nuovoDocumento();
    CambiaModo("R");
    return InviaComando(rch::kComando, *corpo);
}

std::int32_t RCH_ONDA::InviaAperturaScontrinoNF(std::int32_t) { return kNonSupportato; }
std::int32_t RCH_ONDA::InviaChiusuraScontrinoNF(std::int32_t) { return kNonSupportato; }
std::int32_t RCH_ONDA::StampaDGFE(std::int32_t, const DateTime&, const DateTime&, std::int32_t, std::int32_t) {
    return kNonSupportato;
}
std::int32_t RCH_ONDA::InviaBarcodeEx(const std::string&, std::int16_t, bool, const std::string&) {
    return kNonSupportato;
}
std::int32_t RCH_ONDA::RistampaScontrino(const DateTime&, std::int16_t) { return kNonSupportato; }

}  // namespace q2

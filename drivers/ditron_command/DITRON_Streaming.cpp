/*
 * Drives model 39 by turning the shared record_ into text and passing it to a stream link.
 * Payments and the opening of a return add to the record without sending it; a void fills the
 * record and sends it in the same call. Voids and returns both need RT mode and check the
 * document's reference and date before they touch the record, so a refused call leaves pending
 * lines as they were.
 */
#include "drivers/ditron_command/DITRON_Streaming.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/state_files.h"
#include "platform/files.h"

namespace q2 {

using namespace ditroncmd;

namespace {

constexpr std::int32_t kModello = 39;
const char* const kSezione = " 39";
// Closure, batch and debug settings come from section 31, so changing them there also changes this
// model.
const char* const kSezioneComandi = " 31";

ProfiloDitron profilo() {
    ProfiloDitron p;
    p.modello = kModello;
    p.numeroStato = {0, 1, 2, 3, 3, 4, 5, 6, 7};
    return p;
}

}  // namespace

DITRON_Streaming::DITRON_Streaming(Context& ctx) : DitronCommandDriver(ctx, profilo()), link_(ctx) {
    const std::string ini = iniPath();
    link_.TimeoutDitron = valoreArrotondato(LeggiIni("DITRONTIMEOUT", "5", ini, kSezione));
    LeggiImpostazioniComuni(kSezione);
    LeggiTotalizzatori(ctx, kModello, "CONTANTE:1|ASSEGNI:3|BANCOMAT:5|CARTE:5|NONPAGATO:2");
    InviaChiusure = leadingNumber(LeggiIni("INVIA_CHIUSURE", "1", ini, kSezioneComandi)) == 1;
    ModoChiusuraFiscale = modoChiusura(LeggiIni("FISCCLOSEMODE", "CLOSEANDSEND", ini, kSezioneComandi));
    link_.ModoBatch = leadingNumber(LeggiIni("BATCH_MODE", "1", ini, kSezioneComandi)) == 1;
    LeggiDebug(ctx, kSezioneComandi);
}

std::int32_t DITRON_Streaming::Invia(std::int16_t, const std::string&, std::string&) {
    // The stream carries no answer text. The record goes whatever the outcome: sending it
    // again would repeat lines the register already acknowledged.
    const std::int32_t rc = link_.InviaComandiSocket(ComponiTesto(record_, true));
    record_.Clean();
    return rc;
}

std::int32_t DITRON_Streaming::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    if (ctx_.fResoInCorso) {
        // Assigned, not appended: during a return any payment lines gathered so far are dropped,
        // and several payments still leave a single CHIUS.
        record_.RigheChiusura = "CHIUS" + std::string(kCrLf);
        return 0;
    }
    record_.RigheChiusura += RigaPagamentoMinuscola(Importo, TotType, TotNum, ctx_.tot);
    return 0;
}

std::string DITRON_Streaming::GetSerialNo() {
    std::string risposta;
    Domanda(Tipo::Matricola, RigaInfo(1, files::join(cartellaProgramma(), "MATRICOLA.TXT")), "MATRICOLA.TXT",
            risposta);
    // Whatever the register did with the question, no serial number came back on the stream.
    return MatricolaDaIni(kModello, true);
}

std::int32_t DITRON_Streaming::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco,
                                                std::int16_t NumChiusura, Currency, const std::string& LocMatricola) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::optional<std::string> riferimento = RiferimentoDocumento(NumChiusura, NumSco);
    const std::optional<std::string> data = DataBreve(DataSco);
    // All checks run before the operator can be asked for the serial number, so bad values fail
    // without a prompt. The serial number passed in must also be one that can stand inside quotes.
    if (!riferimento || !data || !quotedText(LocMatricola)) return codice::ValoriNonValidi;
    // Must come before the comparison below, which needs this register's real serial number and
    // not the placeholder for an unknown one.
    ChiediMatricolaSeIgnota();
    // The void names this register: a document of another one would void this one's
    // document with the same numbers.
    if (!LocMatricola.empty() && LocMatricola != MatricolaECR) return codice::NonSupportato;
    record_.Clean();
    record_.Stato = Tipo::Annullo;
    const std::string nl = kCrLf;
    // The lines give serial number, document reference and date in that order. The serial number
    // sits between apostrophes, so its own are doubled to keep the quoted text from ending early.
    record_.Comandi = "INP TERM=188" + nl + "INP TERM=145" + nl + "INP ALFA='" + RaddoppiaApici(MatricolaECR) +
                      "', TERM=145" + nl + "INP ALFA=" + *riferimento + ", TERM=145" + nl + "INP NUM=" +
                      *data + ", TERM=145" + nl + "INP TERM=145" + nl + "CLEAR" + nl;
    return Invia();
}

std::int32_t DITRON_Streaming::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                        std::int16_t NumChiusura, const std::string&) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::optional<std::string> riferimento = RiferimentoDocumento(NumChiusura, NumSco);
    const std::optional<std::string> data = DataBreve(DataSco);
    if (!riferimento || !data) return codice::ValoriNonValidi;
    ChiediMatricolaSeIgnota();
    record_.Clean();
    // The state is set after Clean, and the commands then wait in the record: 0 means prepared,
    // not accepted by the register.
    record_.Stato = Tipo::ResoProprio;
    const std::string nl = kCrLf;
    record_.Comandi = "INP TERM=180" + nl + "INP TERM = 145" + nl + "INP ALFA='" + RaddoppiaApici(MatricolaECR) +
                      "', TERM=145" + nl + "INP ALFA = " + *riferimento + ", TERM = 145" + nl + "INP NUM=" +
                      *data + ", TERM = 145" + nl + "CLEAR" + nl;
    return 0;
}

}  // namespace q2

/*
 * Drives model 32 by gathering command lines in the shared record_ and handing that record to an
 * HTTP link. The constructor loads the settings into the driver and the link. Payments and the
 * opening of a return just prepare the record, while a void and the fiscal closure send at once.
 * Each preparing method that sets a new state cleans the record first, so lines left from earlier
 * work do not go out with it.
 */
#include "drivers/ditron_command/DITRON_REST.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/state_files.h"
#include "platform/files.h"

namespace q2 {

using namespace ditroncmd;

namespace {

constexpr std::int32_t kModello = 32;
const char* const kSezione = " 32";
// The serial number typed by the operator is kept where the command-file driver keeps it.
constexpr std::int32_t kSezioneMatricola = 31;

ProfiloDitron profilo() {
    ProfiloDitron p;
    p.modello = kModello;
    p.numeroStato = {0, 1, 2, 3, 3, 4, 5, 6, 7};
    p.scontoConDescrizione = true;
    p.eCommercialeInE = true;
    return p;
}

}  // namespace

DITRON_REST::DITRON_REST(Context& ctx) : DitronCommandDriver(ctx, profilo()), link_(ctx) {
    const std::string ini = iniPath();
    LeggiImpostazioniComuni(kSezione);
    link_.UtenteECR = LeggiIni("UID", "pavex", ini, kSezione);
    link_.PasswordECR = LeggiIni("PWD", "pavex", ini, kSezione);
    Barcode100 = leadingNumber(LeggiIni("BARCODE_100", "0", ini, kSezione)) == 1;
    LeggiTotalizzatori(ctx, kModello, "CONTANTE:1|ASSEGNI:3|BANCOMAT:5|CARTE:5|NONPAGATO:2");
    // Held to at least 1, so a setting of 0 cannot leave the download without any wait.
    link_.TimeoutDownload = std::max<std::int16_t>(1, valoreArrotondato(LeggiIni("DOWNLOAD_TIMEOUT", "5", ini, kSezione)));
    MatricolaECR = LeggiIni("MATRICOLART", kMatricolaIgnota, ini, kSezione);
    LeggiDebug(ctx, kSezione);
}

std::int32_t DITRON_REST::Invia(std::int16_t Timeout, const std::string& NomeRisposta, std::string& Risposta) {
    return link_.InviaComandiHTTP(record_, Timeout, NomeRisposta, Risposta);
}

// Payments pile up in RigheChiusura in call order; nothing is sent here, so 0 says nothing about
// the register.
std::int32_t DITRON_REST::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    record_.RigheChiusura += RigaPagamentoMinuscola(Importo, TotType, TotNum, ctx_.tot);
    return 0;
}

std::int32_t DITRON_REST::InviaChiusuraFiscale() {
    // The closure and the sending of its data always go out together, with time to run.
    const std::string nl = kCrLf;
    // The closure type is read from TipoChiusuraG at the moment of the call, and 240 is passed as
    // the timeout.
    return InviaComando("CHIAVE Z" + nl + "azzgio tipo=" + TipoChiusuraG + nl + "RTEJ INVIOAE" + nl, 240);
}

std::string DITRON_REST::GetSerialNo() {
    std::string risposta;
    // The outcome and the answer of the question are both left aside: the value returned comes
    // from the settings kept under section 31.
    Domanda(Tipo::Matricola, RigaInfo(1, files::join(cartellaProgramma(), "MATRICOLA.TXT")), "MATRICOLA.TXT",
            risposta);
    return MatricolaDaIni(kSezioneMatricola, true);
}

std::int32_t DITRON_REST::AnnullaDocumento(const DateTime&, std::int16_t, std::int16_t, Currency,
                                           const std::string&) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    ChiediMatricolaSeIgnota();
    record_.Clean();
    record_.Stato = Tipo::Annullo;
    return Invia();
}

std::int32_t DITRON_REST::InviaAperturaPraticaReso(const DateTime&, std::int16_t, std::int16_t, const std::string&) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    ChiediMatricolaSeIgnota();
    // Cleaning comes before the state is set, as the state belongs to the record being prepared.
    // The record then stays unsent.
    record_.Clean();
    record_.Stato = Tipo::ResoProprio;
    return 0;
}

}  // namespace q2

/*
 * Fills a Micrelec profile for the serial G100 and hands it to the MicrelecDriver base at
 * construction, so the model is set apart by data.
 */
#include "drivers/micrelec/Micrelec_G100_RS232.h"

namespace q2 {

namespace {

micrelec::Profilo dialetto() {
    using P = micrelec::Profilo;
    P p;
    p.modello = 50;
    p.sezione = " 50";
    p.collegamento = P::Collegamento::Seriale;
    p.comandoReparto = ":/";
    p.aliquote = 12;
    p.reparti = 13;
    p.rapportoTotali = "x/4//////";
    p.subtotaleConU = true;
    p.maggiorazioni = true;
    p.leggeUsaIvaSuReparto = true;
    p.finePagamento = "////";
    p.conteggioTRDopo = false;
    p.codiceFiscaleSubito = true;
    // Pauses are set for lines and texts; pausaTotale, which the LAN profiles also set, is left as
    // Profilo has it.
    p.pausaRiga = p.pausaTesto = true;
    p.altroRegistro = P::AltroRegistro::NonSupportata;
    p.matricolaPrimaDiAnnullo = false;
    p.matricola = P::Matricola::G100Seriale;
    p.rt = P::RT::Sempre;
    p.pausaLastSco = true;
    p.queryLastSco = true;
    p.clearDisplayInvia = true;
    p.courtesyEDgfe = true;
    return p;
}

}  // namespace

Micrelec_G100_RS232::Micrelec_G100_RS232(Context& ctx) : MicrelecDriver(ctx, dialetto()) {}

}  // namespace q2

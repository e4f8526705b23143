/*
 * Builds the profile of model 26 and passes it to the shared MicrelecDriver, whose behaviour these
 * values select; fields not assigned stay as Profilo starts them.
 */
#include "drivers/micrelec/clsMicrelec_Edipos_2_0.h"

namespace q2 {

namespace {

micrelec::Profilo dialetto() {
    using P = micrelec::Profilo;
    P p;
    p.modello = 26;
    p.sezione = " 26";
    p.collegamento = P::Collegamento::Seriale;
    p.provaSempre = true;
    p.altroRegistro = P::AltroRegistro::Invia;
    p.resoConMatricola = false;
    p.matricolaPrimaDiAnnullo = false;
    return p;
}

}  // namespace

clsMicrelec_Edipos_2_0::clsMicrelec_Edipos_2_0(Context& ctx) : MicrelecDriver(ctx, dialetto()) {}

}  // namespace q2

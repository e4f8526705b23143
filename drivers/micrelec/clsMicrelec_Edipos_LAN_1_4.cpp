/*
 * Describes model 47 as a profile for the shared MicrelecDriver; it differs from model 45's in
 * model, section and kind of link.
 */
#include "drivers/micrelec/clsMicrelec_Edipos_LAN_1_4.h"

namespace q2 {

namespace {

micrelec::Profilo dialetto() {
    using P = micrelec::Profilo;
    P p;
    p.modello = 47;
    p.sezione = " 47";
    p.collegamento = P::Collegamento::Campi;
    p.pausaRiga = p.pausaTotale = p.pausaTesto = true;
    p.pausaLastSco = true;
    return p;
}

}  // namespace

clsMicrelec_Edipos_LAN_1_4::clsMicrelec_Edipos_LAN_1_4(Context& ctx) : MicrelecDriver(ctx, dialetto()) {}

}  // namespace q2

/*
 * Describes model 45 as a profile for the shared MicrelecDriver, reached through the Finestra kind
 * of link.
 */
#include "drivers/micrelec/clsMicrelec_Edipos_LAN.h"

namespace q2 {

namespace {

micrelec::Profilo dialetto() {
    using P = micrelec::Profilo;
    P p;
    p.modello = 45;
    // The section number is not the model number here.
    p.sezione = " 42";
    p.collegamento = P::Collegamento::Finestra;
    p.pausaRiga = p.pausaTotale = p.pausaTesto = true;
    p.pausaLastSco = true;
    return p;
}

}  // namespace

clsMicrelec_Edipos_LAN::clsMicrelec_Edipos_LAN(Context& ctx) : MicrelecDriver(ctx, dialetto()) {}

}  // namespace q2

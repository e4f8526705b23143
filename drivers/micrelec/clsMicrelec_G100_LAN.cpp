/*
 * Describes the networked G100 as a profile for the shared MicrelecDriver, with its own commands
 * for receipt and closure.
 */
#include "drivers/micrelec/clsMicrelec_G100_LAN.h"

namespace q2 {

namespace {

micrelec::Profilo dialetto() {
    using P = micrelec::Profilo;
    P p;
    p.modello = 49;
    p.sezione = " 49";
    p.collegamento = P::Collegamento::G100;
    p.comandoReparto = ":/";
    p.aliquote = 10;
    p.conteggioTRDopo = false;
    p.pausaRiga = p.pausaTotale = p.pausaTesto = true;
    p.matricola = P::Matricola::G100Rete;
    p.rt = P::RT::Nessuno;
    p.comandoScontrino = "X/";
    // Each command is set together with a field number, 1 here and 0 for the closure, so keep the
    // pairs matched.
    p.campoScontrino = 1;
    p.comandoChiusura = "0/2/";
    p.campoChiusura = 0;
    p.display = false;
    return p;
}

}  // namespace

clsMicrelec_G100_LAN::clsMicrelec_G100_LAN(Context& ctx) : MicrelecDriver(ctx, dialetto()) {}

}  // namespace q2

/*
 * Adds INI switches to the key-code driver and wraps its receipt opening and closing with a busy
 * test and a keyboard lock. fScontrinoAperto ties them together: the opening sets it once its
 * commands have succeeded, the closing reads it to decide on the unlock, and the link's busy
 * callback reads it too.
 */
#include "drivers/rch/RCH_MIZAR.h"

#include "core/context.h"
#include "core/ini.h"

namespace q2 {

namespace {

// Only the exact text "1" switches an option on; a missing key reads as "0".
bool acceso(Context& ctx, const char* chiave) { return LeggiIni(chiave, "0", ctx.iniPath(), " 18") == "1"; }

}  // namespace

RCH_MIZAR::RCH_MIZAR(Context& ctx) : KeycodeDriver(ctx, rch::keycode::kProfiloMizar) {
    fAutoDecimale = acceso(ctx, "AUTODECIMAL");
    fTestOccupato = acceso(ctx, "TEST_ECR_BUSY");
    fBloccoTastiera = acceso(ctx, "LOCK_ECR_KBD");
    ctx.CfgDebug = acceso(ctx, "DEBUG");
    formato_ = fAutoDecimale ? rch::keycode::FormatoImporto::Centesimi : rch::keycode::FormatoImporto::DueDecimali;
    // Outside a receipt the status H means the register is busy with its own keyboard.
    link_.hOccupato = [this] { return fTestOccupato && !fScontrinoAperto; };
}

std::int32_t RCH_MIZAR::InviaAperturaScontrino(std::int32_t& NumeroScontrino) {
    traccia("Com-startsco");
    KeycodeDriver::InviaAperturaScontrino(NumeroScontrino);
    // Cleared before the record command, because the busy callback answers true only while no
    // receipt is open; a flag left over from an abandoned receipt would hide a busy register.
    fScontrinoAperto = false;
    if (fTestOccupato) {
        const std::int32_t r = SendCom(rch::keycode::kFunzioneRecord);
        if (r != codice::Fatto) {
            tracciaEsito("Com-result1 ", r);
            return r;
        }
    }
    if (fBloccoTastiera) {
        traccia("Com-lockkbd");
        const std::int32_t r = SendCom(rch::keycode::kFunzioneBlocca);
        if (r != codice::Fatto) {
            tracciaEsito("Com-result2 ", r);
            return r;
        }
    }
    fScontrinoAperto = true;
    return codice::Fatto;
}

std::int32_t RCH_MIZAR::InviaChiusuraScontrino(std::int32_t) {
    traccia("Com-closesco");
    std::int32_t r = codice::Fatto;
    if (fBloccoTastiera && fScontrinoAperto) {
        traccia("Com-unlockkbd");
        r = SendCom(rch::keycode::kFunzioneSblocca);
    }
    fScontrinoAperto = false;
    tracciaEsito("Com-result", r);
    return r;
}

}  // namespace q2

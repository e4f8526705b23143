/*
 * Turns the MODEL key of section 25, FP90 when the key is absent, into the profile the shared
 * driver runs on.
 */
#include "drivers/epson/clsEpsonFP.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/services.h"

namespace q2 {

namespace {

epson::Profilo profiloDellaSezione(Context& ctx) {
    return epson::profiloFP(LeggiIni("MODEL", "FP90", ctx.iniPath(), " 25"));
}

}  // namespace

clsEpsonFP::clsEpsonFP(Context& ctx) : EpsonSerialDriver(ctx, profiloDellaSezione(ctx)) {
    AvvisoRTNonSupportato(ctx);
}

}  // namespace q2

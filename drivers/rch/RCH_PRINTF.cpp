/*
 * Builds the serial PRINTF driver and loads its settings and tender map; everything else is
 * inherited from PrintfDriverRT.
 */
#include "drivers/rch/RCH_PRINTF.h"

#include "core/state_files.h"

namespace q2 {

RCH_PRINTF::RCH_PRINTF(Context& ctx)
    : PrintfDriverRT(ctx, rch::profiloSeriale(), std::make_unique<rch::SerialTransport>(ctx)) {
    leggiConfigurazioneSeriale();
    LeggiTotalizzatori(ctx, 34, rch::kTotalizzatoriPrintf, OutOfRange::Skip);
}

}  // namespace q2

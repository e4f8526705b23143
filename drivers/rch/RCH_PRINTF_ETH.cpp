#include "drivers/rch/RCH_PRINTF_ETH.h"

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/state_files.h"
#include "platform/tcp_socket.h"

namespace q2 {

RCH_PRINTF_ETH::RCH_PRINTF_ETH(Context& ctx)
    : PrintfDriverRT(ctx, rch::profiloTcp(), std::make_unique<rch::TcpTransport>(ctx, " 41")) {
    try {
        socket().MaxInattivitaLetturaMs = toInt32(leadingNumber(leggi("MAXREADIDLEMS", "5000")));
    } catch (const RunError&) {
        // the socket keeps its own limit
    }
    leggiTesti();
    // The serial model's section gives the time-out of the network model too.
    try {
        linkMutable().TimeOut = toInt16(leadingNumber(LeggiIni("TIME_OUT", "30", ctx.iniPath(), " 34")));
    } catch (const RunError&) {
        linkMutable().TimeOut = 30;
    }
    LeggiTotalizzatori(ctx, 41, rch::kTotalizzatoriPrintf, OutOfRange::Skip);
    ctx.fModoRT = IsRT();
}

TcpSocket& RCH_PRINTF_ETH::socket() { return static_cast<rch::TcpTransport&>(transport()).socket(); }

}  // namespace q2

/*
 * Adapts the shared serial Epson driver to the RT profile: each override picks an inherited
 * routine and passes on the arguments it needs, so no document state is kept here.
 */
#include "drivers/epson/EPSON_RT_RS232.h"

namespace q2 {

EPSON_RT_RS232::EPSON_RT_RS232(Context& ctx) : EpsonSerialDriver(ctx, epson::profiloRT()) {}

// The answer comes from readRtMode on each call, not from the profile given to the constructor.
bool EPSON_RT_RS232::IsRT() { return readRtMode(); }

// Only the lottery code is passed on; the caller's receipt number is neither read nor written
// here.
std::int32_t EPSON_RT_RS232::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    return apertura(CodiceLotteria);
}

std::int32_t EPSON_RT_RS232::InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                              std::int16_t NumChiusura, const std::string& LocMatricola,
                                                              const std::string& CodiceLotteria) {
    return reso(DataSco, NumSco, NumChiusura, LocMatricola, CodiceLotteria);
}

std::int32_t EPSON_RT_RS232::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                      const std::string& CodiceLotteria) {
    return voidByReference(DataSco, Valore, CodiceLotteria);
}

// The return document itself is printed by the receipt lines that follow; only the
// lottery code is kept for it.
std::int32_t EPSON_RT_RS232::InviaAperturaPraticaResoSpeciale(const DateTime&, std::int32_t, std::int32_t,
                                                              const std::string&, const std::string& CodiceLotteria) {
    return returnByReference(CodiceLotteria);
}

// Takes no amount from the caller: it reuses that of the last line, so a line must come first. The
// code "01" tells this rigaRT call from "00" and "02" below.
std::int32_t EPSON_RT_RS232::InviaRigaOmaggio() { return rigaRT(ImportoUltimaRiga(), "01"); }
// Unlike its neighbours, this goes through multiUseVoucher and passes no adjustment code.
std::int32_t EPSON_RT_RS232::ScontoPagare(Currency Importo) { return multiUseVoucher(Importo); }
std::int32_t EPSON_RT_RS232::StornoAcconto(Currency Importo) { return rigaRT(Importo, "00"); }
std::int32_t EPSON_RT_RS232::BuonoMonouso(Currency Importo) { return rigaRT(Importo, "02"); }

}  // namespace q2

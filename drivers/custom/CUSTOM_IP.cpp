/*
 * Gives the shared RT driver the profile of the TCP model and maps three further operations onto
 * the void and return routines of the base class. Parameters left unnamed here are dropped, so
 * what is sent and the result codes are those of annulla, reso and annulloPerRiferimento.
 */
#include "drivers/custom/CUSTOM_IP.h"

namespace q2 {

CUSTOM_IP::CUSTOM_IP(Context& ctx) : CustomRtDriver(ctx, custom::profiloIP()) {}

// The lottery code changes nothing in the void or the return document of this printer.
std::int32_t CUSTOM_IP::AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                                 Currency, const std::string& LocMatricola, const std::string&) {
    return annulla(DataSco, NumSco, NumChiusura, LocMatricola);
}

std::int32_t CUSTOM_IP::InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                         std::int16_t NumChiusura, const std::string& LocMatricola,
                                                         const std::string&) {
    return reso(DataSco, NumSco, NumChiusura, LocMatricola);
}

std::int32_t CUSTOM_IP::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                 const std::string&) {
    return annulloPerRiferimento(DataSco, Valore);
}

}  // namespace q2

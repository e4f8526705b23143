// Model 26: the Micrelec Edipos register (SF20 RT) on the serial port. It alone voids and
// takes back documents of another register, and always runs its ready test.
#pragma once

#include "drivers/micrelec/micrelec_driver.h"

namespace q2 {

class clsMicrelec_Edipos_2_0 final : public micrelec::MicrelecDriver {
public:
    explicit clsMicrelec_Edipos_2_0(Context& ctx);

    bool IsRT() override { return leggiRT(); }

    // With the lottery code, which only another register's documents carry.
    std::int32_t AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                          Currency, const std::string& LocMatricola,
                                          const std::string& CodiceLotteria) override {
        return annulla(DataSco, NumSco, NumChiusura, LocMatricola, CodiceLotteria);
    }
    std::int32_t InviaAperturaPraticaResoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                  std::int16_t NumChiusura, const std::string& LocMatricola,
                                                  const std::string& CodiceLotteria) override {
        return reso(DataSco, NumSco, NumChiusura, LocMatricola, CodiceLotteria);
    }
    // A document named by its value and lottery code.
    std::int32_t AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                          const std::string& CodiceLotteria) override {
        return annullaSpeciale(DataSco, Valore, CodiceLotteria);
    }
    std::int32_t InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                  const std::string& CodiceLotteria) override {
        return resoSpeciale(DataSco, Valore, CodiceLotteria);
    }
};

}  // namespace q2

// Model 18: the RCH Mizar register, typed on by key codes as model 4 with its own keys and
// number formats, and two options of section [18]: a busy test when a receipt opens, and
// the register's keyboard locked while a receipt is open.
#pragma once

#include "drivers/rch/keycode_driver.h"

namespace q2 {

class RCH_MIZAR final : public rch::keycode::KeycodeDriver {
public:
    // Reads AUTODECIMAL, TEST_ECR_BUSY, LOCK_ECR_KBD and DEBUG of section [18].
    explicit RCH_MIZAR(Context& ctx);

    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;

    bool fAutoDecimale = false;
    bool fTestOccupato = false;
    bool fBloccoTastiera = false;
    bool scontrinoAperto() const { return fScontrinoAperto; }

private:
    // The keyboard stays locked from a successful opening to the next closing, even when
    // a receipt is abandoned in between.
    bool fScontrinoAperto = false;
};

}  // namespace q2

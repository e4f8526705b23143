// A payment the register did not confirm (its answer lost, late or unreadable): the close must
// not go out while it stands, since the receipt would end without it. It stands until the same
// payment goes through when tried again, or the next document opens.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace q2 {

struct PagamentoIncerto {
    std::int32_t codice = 0;
    Currency importo{};
    std::string tipo;
    std::int16_t numero = 0;

    // Takes the register's code `r` for the payment just sent. A payment refused outright
    // fails the receipt by itself; any other failure leaves it unknown whether the register
    // took it, and the first such payment is kept.
    void annota(std::int32_t r, Currency paid, const std::string& type, std::int16_t number) {
        const bool stesso = codice != 0 && importo == paid && tipo == type && numero == number;
        if (r != 0 && r != codice::NonSupportato && r != codice::ValoriNonValidi && r != codice::NonAmmessa &&
            codice == 0)
            *this = {r, paid, type, number};
        else if (r == 0 && stesso)
            *this = {};
    }
};

}  // namespace q2

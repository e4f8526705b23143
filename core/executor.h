// The receipt executor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace q2 {

struct Context;

struct Totale {
    Currency Importo;
    std::string Codice;
    std::int16_t Numero = 0;
    bool Usato = false;
};

// Executes the open receipt file (already accepted by the check) from its first line.
bool EseguiScontrino(Context& ctx);

}  // namespace q2

// The receipt executor.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace q2 {

struct Context;

struct Totale {
    Currency Importo;
    std::string Codice;
    std::int16_t Numero = 0;
    bool Usato = false;
    bool Resto = false;  // a line of the slot pays the rest of the total
    std::vector<std::string> righe;  // the payment lines that filled the slot, for the messages
};

// Executes the open receipt file (already accepted by the check) from its first line.
bool EseguiScontrino(Context& ctx);

}  // namespace q2

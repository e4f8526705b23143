// The rows of the framed drivers' tables of sale-line numbers: the numbers of one line, and
// whether the driver sends it (or answers 310 with nothing sent).
#pragma once

#include <cstdint>
#include <string>

namespace q2::test {

struct NumeriRiga {
    float qta;
    double prezzo;
    std::int16_t reparto;
    float sconto;
    bool ok;
};

// The row's numbers, for the trace of a failure.
inline std::string traccia(const NumeriRiga& k) {
    return std::to_string(k.qta) + " " + std::to_string(k.prezzo) + " " + std::to_string(k.reparto) + " " +
           std::to_string(k.sconto);
}

}  // namespace q2::test

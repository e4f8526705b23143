#include "drivers/olivetti_ela/ela20_sim.h"

namespace q2::test {

bool Ela20Sim::sumsFitSigned16() const {
    for (const Frame& f : frames) {
        // STX, body, four sum digits, ETX.
        if (!f.sumOk || f.raw.size() < 6) return false;
        const std::string sum = f.raw.substr(f.raw.size() - 5, 4);
        if (std::stoul(sum, nullptr, 16) > 0x7FFF) return false;
    }
    return true;
}

}  // namespace q2::test

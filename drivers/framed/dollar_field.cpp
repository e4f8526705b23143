/*
 * Checks a text before it enters a frame: one control byte refuses it, as does a "$" between
 * dollars; empty passes.
 */
#include "drivers/framed/dollar_field.h"

namespace q2::framed {

bool senzaControlli(std::string_view testo) {
    for (char c : testo) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool campoTraDollari(std::string_view testo) {
    return testo.find('$') == std::string_view::npos && senzaControlli(testo);
}

}  // namespace q2::framed

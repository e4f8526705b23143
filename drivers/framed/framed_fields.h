// Receipt numbers on their way into the command texts of the framed registers: a value that
// no amount can hold (not finite, or beyond the currency's range) has no place in a field, and
// a command that would carry it must not go out.
#pragma once

#include <optional>

#include "platform/types.h"

namespace q2::framed {

// The value as an amount; nothing when it is not finite or outside the currency's range.
std::optional<Currency> comeImporto(double valore);

// An error the serial control raised because the line itself failed (the device hung up, or
// could not be read or written): the register is out of reach, whatever it did last.
bool lineaGuasta(const RunError& errore);

}  // namespace q2::framed

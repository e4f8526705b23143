// Amounts written in euros, as the tests of the drivers write them.
#pragma once

#include "platform/types.h"

namespace q2::test {

inline Currency eur(double v) { return Currency::fromDouble(v); }

}  // namespace q2::test

// Texts that travel inside the frames of the Fasy registers and of the Wincor-Nixdorf register.
// Their command languages enclose descriptions and tax codes between two "$": a "$" inside
// would end the field early and let the rest of the text be read as the command's next values.
#pragma once

#include <string_view>

namespace q2::framed {

// Whether the text holds no control byte (below 0x20, or DEL): none has a place in a frame.
bool senzaControlli(std::string_view testo);

// Whether the text may stand between two "$": no "$" and no control byte.
bool campoTraDollari(std::string_view testo);

}  // namespace q2::framed

// What each Ditron serial class reads from its INI section and how it differs from the
// others, as data for the shared operations.
#pragma once

#include "drivers/ditron_serial/ditron_driver.h"

namespace q2 {
struct Context;
}

namespace q2::ditron {

// Models 10 and 29: the same driver reading its own section; model 29 reads the port only
// on a data event and does not answer a lone ACK.
Profilo profiloEco(Context& ctx, std::int32_t modello);
// Model 1: its own reply handler and pauses (section [1]).
Profilo profiloDitron(Context& ctx);
// Model 17: polled exchanges, report levels of section [17].
Profilo profiloCasio(Context& ctx);

}  // namespace q2::ditron

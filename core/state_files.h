// RT state files in the exchange folder and the tender map of a driver.
#pragma once

#include <cstdint>
#include <string>

namespace q2 {

struct Context;

// LASTSCO<ID>.txt: `Riga`, and `Matricola` on a second line when WR_STATO_RT is 2.
void ScriviLastSco(Context& ctx, const std::string& Riga, const std::string& Matricola);
// LASTCHIUSURA<ID>.TXT: one line. A failure is logged and does not reach the caller.
void ScriviLastChiusura(Context& ctx, const std::string& Testo);
// Reads TOTALIZZATORI of the model's section (or `Default`) into ctx.tot.
void LeggiTotalizzatori(Context& ctx, std::int16_t Sezione, const std::string& Default);

}  // namespace q2

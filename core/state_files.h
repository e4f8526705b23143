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
// What an item whose number does not fit a tender number does.
enum class OutOfRange { Throw, Skip };
// Reads TOTALIZZATORI of the model's section (or `Default`) into ctx.tot. Such an item
// throws to the caller, or with OutOfRange::Skip is skipped with one line in the log.
void LeggiTotalizzatori(Context& ctx, std::int16_t Sezione, const std::string& Default,
                        OutOfRange outOfRange = OutOfRange::Throw);

}  // namespace q2

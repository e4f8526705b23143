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
enum class FuoriScala { Errore, Salta };
// Reads TOTALIZZATORI of the model's section (or `Default`) into ctx.tot. Such an item
// throws to the caller, or with FuoriScala::Salta is skipped with one line in the log.
void LeggiTotalizzatori(Context& ctx, std::int16_t Sezione, const std::string& Default,
                        FuoriScala fuoriScala = FuoriScala::Errore);

}  // namespace q2

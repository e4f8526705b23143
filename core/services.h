// Small services the drivers share: waits, time-outs, rounding, text cleaning,
// the facade's error event, the RT warning and the manual-closure window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace q2 {

struct Context;

// Waits `Centesimi` hundredths of a second; yields to the front end on every turn
// unless `SenzaDoEvents`. Sleeps in small steps (no spinning); counts on monotonic time.
void Attendi(Context& ctx, double Centesimi, bool SenzaDoEvents = false);
// True when `Durata` seconds have passed since `Inizio` (seconds since midnight),
// counting across midnight; strict comparison.
bool TimeoutScaduto(Context& ctx, float Inizio, float Durata);
// Seconds since midnight now, for callers of TimeoutScaduto.
float Orologio(Context& ctx);
// Halves away from zero, exactly on the ten-thousandths. `Decimali` of 4 or more keeps the
// amount; negative `Decimali`: RunError(InvalidCall); a result beyond the range: RunError(Overflow).
Currency ArrotondaDecimali(Currency Importo, std::int16_t Decimali);
// Cleans a text for the register's character set; `Testo` itself is left trimmed.
std::string PulisciTesto(std::string& Testo, std::int16_t Livello, bool Maiuscolo);
// Raises the facade's error event.
void SollevaErrore(Context& ctx, std::int32_t Numero, const std::string& Descrizione);
void AvvisoRTNonSupportato(Context& ctx);
void MostraChiusuraManuale(Context& ctx);
// Ends the program at once: the receipt is not finished and no result file is written.
// The log is closed first so that its last line is on disk.
[[noreturn]] void TerminaSubito(Context& ctx);

}  // namespace q2

// Result codes of the register operations and the operator's error dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace q2 {

struct Context;
class RunError;

// Shows (or in silent mode logs) an error; asks when `Chiedi`. Returns the answer
// (IDABORT, IDRETRY or IDIGNORE).
int MostraErrore(Context& ctx, const RunError* ErrObj, const std::string& Testo, bool Chiedi);

// go on, repeat, leave payments, fail, and passed over unconfirmed by a switch the installer
// set (the line goes on, the payments are left).
enum class Esito { Prosegui, Ripeti, Esci, Fallisci, Saltata };

// Evaluation after a line that sent something, and after a payment of the close line.
// `righe` names the line (or a payment's lines) as " '<line>'": the message stays the code's
// own, and a failure writes the line to the log. A line that changes the fiscal record
// (`fiscale`), and every payment, is done only when the register confirmed it: a code that
// an inform box would pass over fails the receipt instead. AUTOIGNORE and
// AUTOIGNORE_ERR_GENERIC pass over every code they cover, on every line, and log nothing,
// except on a line whose command surely never reached the register (ctx.delivery). In
// silent mode every report fails the receipt, as nobody is there to see it.
Esito ValutaRiga(Context& ctx, std::int32_t codice, bool fiscale, const std::string& righe);
Esito ValutaPagamento(Context& ctx, std::int32_t codice, const std::string& righe);

// Writes to the log (when LOG is on) what became of the line or lines `righe` (" '<line>'"),
// and the message they left in MsgRisultato.
void AnnotaRiga(Context& ctx, const std::string& esito, const std::string& righe);

// For a code that refuses a payment outright (nothing of it was taken), the code's message;
// otherwise nothing.
std::optional<std::string> RifiutoPagamento(std::int32_t codice);

// What a receipt is answered with while the connection check fails with `codice`: the
// message of that code for a line, or "ERRORE DI CONNESSIONE!" for a code without one.
std::string MessaggioVerificaFallita(std::int32_t codice);

// The message an unrecognised code appends to `precedente`.
std::string MessaggioNonGestito(const std::string& precedente, std::int32_t codice);

}  // namespace q2

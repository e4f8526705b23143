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

enum class Esito { Prosegui, Ripeti, Esci, Fallisci };  // go on, repeat, leave payments, fail

// Evaluation after a line that sent something, and after a payment of the close line.
Esito ValutaRiga(Context& ctx, std::int32_t codice);
Esito ValutaPagamento(Context& ctx, std::int32_t codice);

// For a code that refuses a payment outright (nothing of it was taken), the code's message;
// otherwise nothing.
std::optional<std::string> RifiutoPagamento(std::int32_t codice);

// The message an unrecognised code appends to `precedente`.
std::string MessaggioNonGestito(const std::string& precedente, std::int32_t codice);

}  // namespace q2

// The receipt file's line splitting and its syntax and sequence check.
#pragma once

#include <string>
#include <vector>

namespace q2 {

struct Context;

// Splits at the commas outside double quotes and cleans every element; throws
// RunError when the last field is a single double quote.
std::vector<std::string> Split2(const std::string& Riga);
std::string TogliVirgolette(const std::string& Campo);

// Checks the open receipt file from its first line. False: refused (MsgRisultato holds
// the message and the report has been made) or an unexpected error.
bool VerificaSintassiScontrino(Context& ctx);

}  // namespace q2

// INI access of QUILMERA2.INI and the protocol-trace writers.
#pragma once

#include <string>
#include <vector>

namespace q2 {

struct Context;
class clsLogFile;

// Reads a value; at most 254 characters come back; `deflt` when the file, section or key
// is missing. Section and key match without regard to case and surrounding blanks.
std::string LeggiIni(const std::string& Chiave, const std::string& Default, const std::string& FileIni,
                     const std::string& Sezione);
// Writes a value; false (and a log line when `log` is given) when the system refused it.
bool ScriviIni(const std::string& Chiave, const std::string& Valore, const std::string& FileIni,
               const std::string& Sezione, clsLogFile* log = nullptr);

// Trace writers: write only while ctx.CfgDebug is on.
void ScriviDebug(const Context& ctx, const std::string& Testo, clsLogFile* Log);
// `Ricevuto` true marks a frame received from the register ("<-- "), false one sent ("--> ").
void ScriviDumpHex(const Context& ctx, const std::string& Testo, clsLogFile* Log, bool Ricevuto);
// The dump lines themselves (61 characters each), for the writer above and for tests:
// an empty text gives the "no message" line, and a text too long for the 16-bit position
// counter ends with the "ERRORE HEX--> " line after its first 32760 characters.
std::vector<std::string> RigheDumpHex(const std::string& Testo, bool Ricevuto);

// Sets ctx.CfgDebug from the key DEBUG of a driver's section (on exactly when "1").
void LeggiDebug(Context& ctx, const std::string& Sezione);

}  // namespace q2

// The result file RESULT<ID>.RES.
#pragma once

#include <cstdint>
#include <string>

namespace q2 {

struct Context;
class clsLogFile;

bool ScriviResFile(Context& ctx, std::int32_t Risultato, const std::string& Messaggio, bool Chiuso, clsLogFile* Log);
bool AttendiRilascioResFile(Context& ctx, std::int16_t Secondi, clsLogFile* Log);

}  // namespace q2

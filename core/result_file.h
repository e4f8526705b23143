// The result file RESULT<ID>.RES.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace q2 {

struct Context;
class clsLogFile;

// `primaDelNome` runs once the file's bytes are on disk beside it, before the client can see
// it under its name; a write that fails before that never runs it.
bool ScriviResFile(Context& ctx, std::int32_t Risultato, const std::string& Messaggio, bool Chiuso, clsLogFile* Log,
                   const std::function<void()>& primaDelNome = {});
bool AttendiRilascioResFile(Context& ctx, std::int16_t Secondi, clsLogFile* Log);

}  // namespace q2

// What the tests of the real binary read back from a running server: its exchange files, the
// boxes in its standard output, and a receipt delivered the way a till delivers it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace q2::test {

// Stands for a file that is not there.
inline constexpr const char* kAbsent = "(nessun file)";

// "\n" line ends as "\r\n".
std::string crlf(const std::string& text);
// Text the way the server and its clients exchange it: CP1252, lines ended by CR LF.
std::string exchanged(const std::string& utf8);

// The file's bytes, or kAbsent.
std::string readOr(const TempDir& dir, const std::string& name);

// The boxes in a stretch of the server's output: "[Quilmera2] <text>" up to the answer line.
std::vector<std::string> boxesIn(const std::string& out);

// Drops the receipt as SCONTR1.TXT the way a client does: under a temporary name, then renamed.
void drop(const TempDir& dir, const std::string& receipt);

// Drops the receipt, takes the result file and waits until the server has removed the
// receipt (for at most `removal`). Returns the result file, kAbsent when none came, or
// "(scontrino non eliminato)".
std::string deliver(const TempDir& dir, const std::string& receipt, std::chrono::milliseconds removal);
// The result file of the receipt in the folder, waiting up to `limit` for it (kAbsent when
// none came), then until the server has removed the receipt; the result and the receipt's
// .err copy are removed.
std::string takeResult(const TempDir& dir, std::chrono::seconds limit);
// The same for a server whose register also writes result files along the way: every result
// file is taken until the receipt is gone, and the last one (the receipt's own) returned.
std::string deliverTakingEveryResult(const TempDir& dir, const std::string& receipt,
                                     std::chrono::milliseconds removal);

}  // namespace q2::test

// SHA-256 of a run of bytes: what the execution journal knows a receipt by.
#pragma once

#include <string>

namespace q2 {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace q2

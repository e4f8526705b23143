// Helpers of the reference registers' tests: fixtures and expected texts.
#pragma once

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "platform/cp1252.h"
#include "support/bmp_file.h"

namespace q2::test {

// A fixture of tests/reference/data: written in UTF-8 with LF line ends, compared as the
// program writes it (CP1252, CR LF).
inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUILMERA2_TEST_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = cp(s.str()), out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Lines, each ended by CR LF.
inline std::string crlfLines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace q2::test

// The bytes a client's text must never carry raw into a register's command language.
#pragma once

#include <string_view>

namespace q2::test {

inline bool isControlByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

inline bool hasControlByte(std::string_view s) {
    for (char c : s)
        if (isControlByte(c)) return true;
    return false;
}

}  // namespace q2::test

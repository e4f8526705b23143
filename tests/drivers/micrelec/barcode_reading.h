// How the register reads the data of a barcode command back, for the driver tests and the
// fuzz target that check what the codec wrote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace q2::test {

// The register's reading of barcode data: "~" is "/", "\\" a CR LF, "\" a CR.
inline std::string barcodeRead(std::string_view data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '~') {
            out += '/';
        } else if (data[i] == '\\' && i + 1 < data.size() && data[i + 1] == '\\') {
            out += "\r\n";
            ++i;
        } else if (data[i] == '\\') {
            out += '\r';
        } else {
            out += data[i];
        }
    }
    return out;
}

}  // namespace q2::test

// The command XML the web printer receives, written out the way its tests expect it.
#pragma once

#include <string>

namespace q2::test::web_xml {

// Makes the text exactly n bytes long: "Pane" at 20 gains 16 spaces, while a 25-byte text loses
// its last 5.
inline std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}
// Values go in as given, without XML escaping, so the caller passes them already in the form the
// command carries.
inline std::string dio(const std::string& command, const std::string& data) {
    return "<directIO command=\"" + command + "\" data=\"" + data + "\" />";
}
inline std::string disp(const std::string& l1, const std::string& l2) {
    return "<displayText operator=\"01\" data=\"" + pad(l1, 20) + pad(l2, 20) + "\" />";
}
inline std::string tot(const std::string& description, const std::string& amount, const std::string& type,
                       const std::string& index, const std::string& justification) {
    return "<printRecTotal operator=\"01\" description=\"" + description + "\" amount=\"" + amount + "\" Type=\"" +
           type + "\" index=\"" + index + "\" justification=\"" + justification + "\" />";
}
inline std::string normal(const std::string& text) {
    return "<printNormal operator=\"1\" font=\"1\" data=\"" + text + "\" />";
}
inline std::string command(const std::string& inner) { return "<printerCommand>" + inner + "</printerCommand>"; }

// kB and kE are the two halves of one element, as are kBnf and kEnf; the inner commands go between
// them.
inline const std::string kB = "<printerFiscalReceipt><beginFiscalReceipt operator=\"1\" />";
inline const std::string kE = "<endFiscalReceipt operator=\"1\" /></printerFiscalReceipt>";
inline const std::string kBnf = "<printerNonFiscal><beginNonFiscal operator=\"1\" />";
inline const std::string kEnf = "<endNonFiscal operator=\"1\" /></printerNonFiscal>";
// tot() cannot build this one: here the attributes are spelled Text and Amount, and the operator
// is "1" instead of "01".
inline const std::string kZeroCash =
    "<printRecTotal operator=\"1\" Text=\"Contante\" Amount=\"0\" Type=\"0\" index=\"1\" justification=\"1\" />";

}  // namespace q2::test::web_xml

// The Micrelec reply readers on any bytes: the serial, Edipos network and G100 network
// readers never fail and never read outside the text; and data fields the register could
// send (no "/" inside) come back from each reader at the same indexes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/micrelec/protocol.h"

using namespace q2::micrelec;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    (void)readSerialReply(in);
    (void)readEdiposNetworkReply(in);
    (void)readG100NetworkReply(in);
    check(partsOf(in) == splitFields(in).size());
    check(buildFrame(in).size() == in.size() + 4);

    // The input as data fields: "/" would split a field, so it separates them here.
    const std::vector<std::string> fields = splitFields(in);
    std::string text;
    for (const std::string& f : fields) text += f + "/";

    const Risposta serial = readSerialReply(std::string(1, STX) + "00/00/00/" + text + "12" + ETX);
    // The serial reader cuts the data before the last "/": one empty field reads as none.
    const bool oneEmpty = fields.size() == 1 && fields[0].empty();
    check(serial.CampiRisposta.has_value() &&
          *serial.CampiRisposta == (oneEmpty ? std::vector<std::string>{} : fields));

    const Risposta edipos = readEdiposNetworkReply("2B/05/04/" + text);
    std::vector<std::string> withTail = fields;
    withTail.emplace_back();
    check(edipos.CampiRisposta.has_value() && *edipos.CampiRisposta == withTail);
    check(edipos.fErrore && edipos.fOccupato && edipos.fCarta && edipos.fDocFiscale);

    const auto g100 = readG100NetworkReply("00/1/4/" + text);
    check(g100.has_value() && g100->CampiRisposta.has_value() && *g100->CampiRisposta == withTail);
    check(!g100->fErrore && g100->fOccupato && !g100->fCarta && g100->fDocFiscale);
    return 0;
}

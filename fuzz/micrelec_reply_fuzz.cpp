// The Micrelec reply readers on any bytes: the serial, Edipos network and G100 network
// readers never fail and never read outside the text; and data fields the register could
// send (no "/" inside) come back from each reader at the same indexes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fields.h"
#include "drivers/micrelec/protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2;
using namespace q2::micrelec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = q2::fuzz::textOf(data, size);
    (void)readSerialReply(in);
    (void)readEdiposNetworkReply(in);
    (void)readG100NetworkReply(in);
    FUZZ_CHECK(partsOf(in) == splitFields(in).size(), in);
    FUZZ_CHECK(buildFrame(in).size() == in.size() + 4, in);

    // The input as data fields: "/" would split a field, so it separates them here.
    const std::vector<std::string> fields = splitFields(in);
    std::string text;
    for (const std::string& f : fields) text += f + "/";

    const Risposta serial = readSerialReply(std::string(1, STX) + "00/00/00/" + text + "12" + ETX);
    // The serial reader cuts the data before the last "/": one empty field reads as none.
    const bool oneEmpty = fields.size() == 1 && fields[0].empty();
    FUZZ_CHECK(serial.CampiRisposta.has_value() &&
          *serial.CampiRisposta == (oneEmpty ? std::vector<std::string>{} : fields), in);

    const Risposta edipos = readEdiposNetworkReply("2B/05/04/" + text);
    std::vector<std::string> withTail = fields;
    withTail.emplace_back();
    FUZZ_CHECK(edipos.CampiRisposta.has_value() && *edipos.CampiRisposta == withTail, in);
    FUZZ_CHECK(edipos.fErrore && edipos.fOccupato && edipos.fCarta && edipos.fDocFiscale, in);

    const auto g100 = readG100NetworkReply("00/1/4/" + text);
    FUZZ_CHECK(g100.has_value() && g100->CampiRisposta.has_value() && *g100->CampiRisposta == withTail, in);
    FUZZ_CHECK(!g100->fErrore && g100->fOccupato && !g100->fCarta && g100->fDocFiscale, in);

    // The input as a receipt text: printed, it stays one field of one whole frame; as a
    // code it is taken only when it holds neither a separator nor a control byte.
    const std::string printed = freeText(in);
    FUZZ_CHECK(exactField(printed) && exactField(in) == (printed == in), in);
    FUZZ_CHECK(exactField(in) == (!hasSlash(in) && !hasControlByte(in)), in);
    const std::string command = "7/1/1/" + printed + "/";
    FUZZ_CHECK(partsOf(command) == 5 && splitFields(command)[3] == printed, command);
    const std::string frame = buildFrame(command);
    FUZZ_CHECK(frame.find(STX, 1) == std::string::npos && frame.find(ETX) == frame.size() - 1, frame);
    const std::string packet = networkPacket(command);
    FUZZ_CHECK(packet == command && !hasControlByte(packet), packet);
    return 0;
}

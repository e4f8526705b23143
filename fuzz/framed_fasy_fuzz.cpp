// The Fasy register's last-subtotal reader and frame (model 12) on arbitrary bytes: a value is
// read only from digits between the first two colons; a frame of the same bytes has the length,
// sequence, text and block check it says; every command that takes the bytes as a text of the
// receipt takes them only when they hold neither "$" nor a control byte, and then holds them
// between its two "$" in a frame whose EOT, STX and ETX stand only where the frame puts them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "drivers/framed/fasy_protocol.h"
#include "fuzz/fuzz_support.h"

namespace {

bool controllo(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

void confinato(const std::optional<std::string>& comando, const std::string& input, const std::string& prima) {
    using namespace q2::framed::fasy;
    bool rifiuto = input.find('$') != std::string::npos;
    for (char c : input) rifiuto = rifiuto || controllo(c);
    FUZZ_CHECK(comando.has_value() != rifiuto, input);
    if (!comando) return;
    FUZZ_CHECK(comando->compare(0, prima.size() + input.size() + 2, prima + "$" + input + "$") == 0, input);
    if (const auto frame = componiFrame(0x20, *comando)) {
        const std::size_t n = frame->size();
        FUZZ_CHECK(frame->find(EOT) == 0 && frame->find(STX) == n - 3 && frame->find(ETX) == n - 1, input);
        for (std::size_t i = 4; i < n - 3; ++i) FUZZ_CHECK(!controllo((*frame)[i]), input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::fasy;
    const std::string input(q2::fuzz::textOf(data, size));

    if (const auto value = ultimoSubtotale(input)) {
        const std::size_t first = input.find(':');
        FUZZ_CHECK(first != std::string::npos && input.find(':', first + 1) != std::string::npos, input);
    }

    const unsigned char sequence = static_cast<unsigned char>(0x20 + size % 0x60);
    const auto frame = componiFrame(sequence, input);
    FUZZ_CHECK(frame.has_value() == (input.size() <= kMaxTesto), input);
    if (frame) {
        FUZZ_CHECK(static_cast<unsigned char>((*frame)[1]) == input.size() + 47, input);
        FUZZ_CHECK(static_cast<unsigned char>((*frame)[2]) == sequence && frame->substr(4, input.size()) == input,
                   input);
        FUZZ_CHECK((*frame)[frame->size() - 2] == bcc(frame->substr(0, frame->size() - 2)), input);
    }
    confinato(comandoTesto(input), input, "%S");
    confinato(comandoCodiceFiscale(input), input, "%S");
    // A sale line carries its description cut to the register's width, and only that part is looked at.
    constexpr std::size_t kLarghezza = 1000;
    if (!input.empty())
        confinato(comandoRiga(1, q2::Currency{}, 1, input, q2::Currency{}, 0, static_cast<int>(kLarghezza)),
                  input.substr(0, kLarghezza), "%S0,00@");
    for (const std::string& line : dumpSeriale("x", input)) FUZZ_CHECK(line.size() <= 6 + 8 * 9 + 32, input);
    return 0;
}

// The Compass reply reader (model 13) on arbitrary bytes: every reply gets one of its three
// outcomes with the register's digit in the error text; the frame of the same bytes carries them
// and their checksum between ESC "P" and ESC "\". A description drops TAB, 0xFE and LF and is
// refused for any other control byte; a tax code goes into the header only without control
// bytes and 0xFE; every command built from them has ESC only where its frame begins and ends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framed/compass_protocol.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace q2::framed::compass;
    const std::string input(q2::fuzz::textOf(data, size));

    const std::string command = input.substr(0, 2);
    const Esito e = leggiRisposta(input, command);
    FUZZ_CHECK(e.codice == 0 || e.codice == 1 || e.codice == 10, input);
    if (e.codice == 0) FUZZ_CHECK(input.size() >= 7 && input.compare(0, 4, "\x1BP#Z") == 0 && input[6] == '0', input);
    if (e.codice == 1) FUZZ_CHECK(e.messaggio == "Ricevuto da ECR codice di errore " + input.substr(6, 1), input);

    const std::string frame = componiFrame(input);
    FUZZ_CHECK(frame.size() == input.size() + 6 && frame.substr(2, input.size()) == input, input);
    FUZZ_CHECK(frame.substr(input.size() + 2, 2) == checksum(input), input);

    std::string senzaSeparatori;
    for (char c : input)
        if (c != TAB && c != SEP && c != LF) senzaSeparatori += c;
    const auto descr = preparaDescrizione(input, 16);
    FUZZ_CHECK(descr.has_value() == campoValido(senzaSeparatori), input);
    if (descr)
        FUZZ_CHECK(descr->size() <= 16 && descr->back() == LF && campoValido(descr->substr(0, descr->size() - 1)) &&
                       senzaSeparatori.compare(0, descr->size() - 1, descr->substr(0, descr->size() - 1)) == 0,
                   input);
    const auto intestazione = comandoIntestazione(input);
    FUZZ_CHECK(intestazione.has_value() == (input.empty() || campoValido(input)), input);
    for (const auto& comando : {comandoRiga(2, q2::Currency{}, 1, input, q2::Currency{}, 0), intestazione}) {
        if (!comando) continue;
        const std::string f = componiFrame(*comando);
        FUZZ_CHECK(f.find(ESC, 1) == f.size() - 2, input);
    }
    return 0;
}

// The Dataprocess numeric frame (model 5), as pure functions.
//
// A command goes out as STX, a two-digit counter, "V", a class digit, a three-digit command,
// the data, the sum of everything after STX modulo 100 in two digits, and ETX. The register
// answers ACK and/or a reply frame STX ... ETX; "ERR" at characters 5-7 marks an error
// whose number stands at characters 10-11.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::framed::dataprocess {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';

// The frame counter after `progressivo`: 1 to 99, then 0.
std::int16_t prossimo(std::int16_t progressivo);
// "1056": the class digit and the command code.
std::string comandoCorrente(std::int16_t classe, std::int16_t comando);
std::string componiFrame(std::int16_t progressivo, std::int16_t classe, std::int16_t comando, std::string_view dati);

// One look at the receive buffer, which it consumes as the register's answer allows.
struct Esame {
    // Estranea: a good reply that names another command (characters 5-8).
    enum class Esito { Incompleto, Fatto, Errore, Estranea } esito = Esito::Incompleto;
    bool risponde = false;    // a reply frame was taken: the PC acknowledges it
    int numeroErrore = 0;     // Errore: the number in the reply (0 when unreadable)
    bool scartati = false;    // characters without an STX after them were dropped
};
// `chiusura`: the command is the daily closure, which the ACK alone completes. `comando`
// (class digit and command code, as comandoCorrente): a good reply must name it; empty, any
// good reply is taken.
Esame esamina(std::string& buffer, bool chiusura, std::string_view comando = {});

// The text of an error number.
std::string testoErrore(int numero);

// Every text of the receipt enters a frame's data here: `prefisso` (the fixed fields before
// it) and the text, or nothing when the text holds a control byte, which would end the frame
// early (ETX) or start another (STX); the operation then sends nothing.
std::optional<std::string> datiTesto(std::string_view prefisso, std::string_view testo);

// A printed text as it may enter a frame's data: without its control bytes, which have
// nothing to print.
std::string testoStampato(std::string_view testo);

// The fixed fields; nothing when the value does not fit.
std::optional<std::string> importo(Currency valore);   // 9 digits in cents; nothing when negative
std::optional<std::string> quantita(float valore);     // 7 digits, thousandths of the absolute value
std::optional<std::string> percentuale(float valore);  // 4 digits, hundredths of the absolute value

}  // namespace q2::framed::dataprocess

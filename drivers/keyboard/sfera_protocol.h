// The SFERA register's wire form as pure functions: the checksummed frame that carries key
// codes ("K"), a printed text line ("!P") or the serial-number request ("|"); numbers as
// key codes; the reading of what the register sends back, byte by byte; and the lines of
// the driver's own log SFERA.LOG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q2::keyboard::sfera {

inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char ACK = '\x06';
inline constexpr char ERR = '\x07';  // the register reports an error
inline constexpr char NAK = '\x15';
inline constexpr char ESC = '\x1B';  // the register asks for a pause

inline constexpr std::string_view kTasti = "K";
inline constexpr std::string_view kStampa = "!P";
inline constexpr std::string_view kMatricola = "|";

// The length byte carries command and data plus 35 in one byte.
inline constexpr std::size_t kMaxComandoEDati = 220;

// STX, length byte, command, data, ETX, BCC (XOR of STX to ETX). Nothing when command and
// data exceed kMaxComandoEDati.
std::optional<std::string> componiFrame(std::string_view comando, std::string_view dati);

// The key codes of a number written as text: "0"-"9" are 00-09, "." and "," the decimal
// point 0C; anything else (a sign, blanks) is dropped.
std::string CodificaNumero(std::string_view testo);
// The same for a number's plain text form; nothing for a form in exponent notation, whose
// digits would type another number.
std::optional<std::string> tastiNumero(std::string_view testo);

// The department key: 74 + department, a byte. RunError(InvalidCall) outside 0..255.
char tastoReparto(std::int32_t reparto);
// The payment key of a tender type, else of a numbered payment 1-9, else the cash key.
char tastoPagamento(std::string_view tipo, std::int32_t numero);

// The "!P" data of a free text: the text cut to `larghezza` - 1 characters and filled with
// NUL up to `larghezza`, then the line's fixed tail.
std::string datiTesto(std::string_view testo, int larghezza);
// The four "!P" data of the customer's tax code or VAT number in a box of asterisks.
std::vector<std::string> datiCodiceFiscale(std::string_view codice);

// What one byte of the register's answer means to the driver.
struct Evento {
    enum class Tipo {
        Ack,        // accepted
        Nak,        // refused
        Errore,     // 07h: the register's error, to be acknowledged
        Pausa,      // ESC: the register wants a pause
        FineDati,   // ETX of a data frame (its BCC consumed with it), to be acknowledged
    } tipo;
    bool ultimo;       // the last byte of its chunk (the BCC after an ETX included)
    std::string dati;  // FineDati: the frame's data between STX and ETX
};

// The reader's state between chunks: a data frame may arrive in pieces.
struct StatoLettura {
    bool inFrame = false;    // after an STX, before its ETX
    bool attesaBcc = false;  // the ETX came at the end of a chunk: the next byte is its BCC
    std::string dati;        // the data of the frame under way
};

// Reads one chunk in order: the events it holds; every other byte is consumed.
std::vector<Evento> leggiPezzo(std::string_view pezzo, StatoLettura& stato);

// DumpSeriale: lines of ten bytes, a hex column (each byte right-aligned in 4), " -->" and a
// names column.
std::vector<std::string> righeDump(std::string_view bytes);

}  // namespace q2::keyboard::sfera

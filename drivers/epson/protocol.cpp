/*
 * Builds request frames, steps the sequence number and sorts the bytes that come back. No state is
 * kept between calls: the caller holds the current sequence number and the growing receive buffer.
 * Link writes what buildFrame returns, has classify look at the buffer after each arrival, and
 * asks isErrorReply about the cut reply before decodeError reads its code.
 */
#include "drivers/epson/protocol.h"

namespace q2::epson {

namespace {

std::string twoDigits(int v) {
    std::string s = std::to_string(v % 100);
    return s.size() < 2 ? "0" + s : s;
}

struct ErrorRow {
    const char* code;
    std::int32_t result;
    const char* message;
    bool traced;
};

// The error codes the printer documents and what they mean to the receipt server.
// "01" and "02" (paper low or out) let the command stand: the printer did it.
const ErrorRow kErrors[] = {
    {"01", codice::Fatto, "Verificare carta", true},
    {"02", codice::Fatto, "Verificare carta", true},
    {"03", codice::ErroreGenerico, "Stampante Off-line", true},
    {"09", codice::ErroreGenerico, "Data non valida", false},
    {"10", codice::ErroreGenerico, "Data non valida", false},
    {"11", codice::Sequenza, "Errore di sequenza", true},
    {"13", codice::ValoriNonValidi, "Valore errato", true},
    {"14", codice::NonSupportato, "Macchina non ancora immatricolata", true},
    {"19", codice::ValoriNonValidi, "Scritte non valide", true},
};

}  // namespace

std::int16_t nextSequence(std::int16_t current) {
    // From 99 the remainder is 0, which the next line turns into 1.
    const int next = (current + 1) % 100;
    return static_cast<std::int16_t>(next == 0 ? 1 : next);
}

std::string buildFrame(std::int16_t sequence, std::string_view classe, std::string_view codice,
                       std::string_view dati) {
    std::string body = twoDigits(sequence) + "E";
    body.append(classe).append(codice).append(dati);
    return STX + body + twoDigits(checksum(body)) + ETX;
}

namespace {

}  // namespace

std::string printableText(std::string_view text) { return withoutControlBytes(text); }

Reception classify(std::string& buffer) {
    const char kMarks[] = {ACK, NAK, STX, '\0'};
    const std::size_t mark = buffer.find_first_of(kMarks, 0, 3);
    if (mark != std::string::npos && buffer[mark] != STX) {
        const Reception r = buffer[mark] == ACK ? Reception::Ack : Reception::Nak;
        // What follows the mark stays: when ACK and reply arrive together, Link::scambia finds the
        // ETX in the rest and does not wait again.
        buffer.erase(0, mark + 1);
        return r;
    }
    // An ETX ahead of the STX must not end the reply. With no STX a lone ETX still counts as
    // Frame, which cutReply then rejects.
    const std::size_t from = mark == std::string::npos ? 0 : mark;
    return buffer.find(ETX, from) != std::string::npos ? Reception::Frame : Reception::Nothing;
}

bool isErrorReply(std::string_view reply) { return replyField(reply, 5, 3) == "ERR"; }

ErrorOutcome decodeError(std::string_view reply, std::size_t codePosition) {
    const std::string code = replyField(reply, codePosition, 2);
    for (const ErrorRow& row : kErrors)
        if (code == row.code) return ErrorOutcome{row.result, row.message, row.traced, false};
    // A code such as "07" is not in the table and gives "Errore 07".
    return ErrorOutcome{codice::ErroreGenerico, "Errore " + code, true, true};
}

std::string dateDdMmYyyy(const DateTime& d) {
    std::string year = std::to_string(d.year);
    // Year 987 becomes "0987", so the date keeps its eight characters.
    if (year.size() < 4) year.insert(year.begin(), 4 - year.size(), '0');
    return twoDigits(d.day) + twoDigits(d.month) + year;
}

}  // namespace q2::epson

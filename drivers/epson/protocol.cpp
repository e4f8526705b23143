#include "drivers/epson/protocol.h"

#include <cstdio>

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
    const int next = (current + 1) % 100;
    return static_cast<std::int16_t>(next == 0 ? 1 : next);
}

int checksum(std::string_view body) {
    // A long data field easily passes what a 16-bit sum holds; only the last two digits count.
    unsigned long sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    return static_cast<int>(sum % 100);
}

std::string buildFrame(std::int16_t sequence, std::string_view classe, std::string_view codice,
                       std::string_view dati) {
    std::string body = twoDigits(sequence) + "E";
    body.append(classe).append(codice).append(dati);
    return STX + body + twoDigits(checksum(body)) + ETX;
}

namespace {

bool isControl(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
}

}  // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!isControl(c)) out += c;
    return out;
}

bool hasControlByte(std::string_view text) {
    for (char c : text)
        if (isControl(c)) return true;
    return false;
}

Reception classify(std::string& buffer) {
    const char kMarks[] = {ACK, NAK, STX, '\0'};
    const std::size_t mark = buffer.find_first_of(kMarks, 0, 3);
    if (mark != std::string::npos && buffer[mark] != STX) {
        const Reception r = buffer[mark] == ACK ? Reception::Ack : Reception::Nak;
        buffer.erase(0, mark + 1);
        return r;
    }
    const std::size_t from = mark == std::string::npos ? 0 : mark;
    return buffer.find(ETX, from) != std::string::npos ? Reception::Frame : Reception::Nothing;
}

bool cutReply(std::string& buffer) {
    const std::size_t start = buffer.find(STX);
    if (start == std::string::npos) return false;
    const std::size_t end = buffer.find(ETX, start);
    if (end == std::string::npos) return false;
    buffer = buffer.substr(start, end - start);
    return true;
}

std::string replyField(std::string_view reply, std::size_t position, std::size_t length) {
    if (position < 1 || position > reply.size()) return {};
    return std::string(reply.substr(position - 1, length));
}

bool isErrorReply(std::string_view reply) { return replyField(reply, 5, 3) == "ERR"; }

ErrorOutcome decodeError(std::string_view reply, std::size_t codePosition) {
    const std::string code = replyField(reply, codePosition, 2);
    for (const ErrorRow& row : kErrors)
        if (code == row.code) return ErrorOutcome{row.result, row.message, row.traced, false};
    return ErrorOutcome{codice::ErroreGenerico, "Errore " + code, true, true};
}

std::string alignedRight(std::string_view label, std::string_view value, std::size_t width) {
    std::string out(label);
    if (label.size() + value.size() < width) out.append(width - label.size() - value.size(), ' ');
    out.append(value);
    return out;
}

std::string asSignedText(float value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(value));
    std::string s = buf;
    if (s == "-0") s = "0";
    return s[0] == '-' ? s : " " + s;
}

std::string asSignedText(Currency value) {
    const bool negative = value.raw < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value.raw) : static_cast<unsigned long long>(value.raw);
    std::string out = std::to_string(magnitude / 10000);
    std::string fraction = std::to_string(magnitude % 10000);
    fraction.insert(fraction.begin(), 4 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += "." + fraction;
    return (negative ? "-" : " ") + out;
}

std::string dateDdMmYy(const DateTime& d) { return twoDigits(d.day) + twoDigits(d.month) + twoDigits(d.year); }

std::string dateDdMmYyyy(const DateTime& d) {
    std::string year = std::to_string(d.year);
    if (year.size() < 4) year.insert(year.begin(), 4 - year.size(), '0');
    return twoDigits(d.day) + twoDigits(d.month) + year;
}

}  // namespace q2::epson

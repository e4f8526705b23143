// What an Olivetti register (or the noise on its line) sends back, read the way both links
// read it: the head classified, the reply cut at its first ETX with and without the four
// sum characters, split into echo and fields, and the status judged. Besides, a request the
// codec builds from the same bytes (the texts as a receipt could give them) is framed, cut
// and split back to its command and fields, or refused when a field holds a control byte.
// And the receipt's values the drivers put in data fields (a document reference, a date, a
// quantity, a department, a printed text) read back to the same values from a sale line and
// a void decoded field by field, or give nothing when their field cannot hold them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/olivetti_rt/field_frame.h"
#include "fuzz/fuzz_support.h"

using namespace q2::olivetti;

namespace {

void readReply(std::string_view input) {
    const Head head = classifyHead(input);
    FUZZ_CHECK((head == Head::Empty) == input.empty(), input);
    for (bool withSum : {true, false}) {
        const std::optional<std::string> body = replyBody(input, withSum);
        if (!body) continue;
        FUZZ_CHECK(head == Head::Stx && !body->empty(), input);
        // Nothing after the first ETX is ever part of the reply.
        FUZZ_CHECK(body->find(ETX) == std::string::npos && input.find(ETX) == 1 + body->size() + (withSum ? 4 : 0), input);
        const std::optional<Reply> reply = splitReply(*body);
        if (!reply) continue;
        FUZZ_CHECK(reply->echo.size() < body->size(), input);
        for (const std::string& campo : reply->campo) FUZZ_CHECK(campo.size() <= kMaxFieldLength, input);
        const Verdict v = judgeStatus(reply->campo[0], reply->campo[3], withSum, !withSum);
        FUZZ_CHECK(!v.notices.empty(), input);
        FUZZ_CHECK(v.result == 0 || v.result == 1 || v.result == 2 || v.result == 30, input);
        FUZZ_CHECK(!(v.send1099 && withSum), input);  // never while silent
    }
}

void requestReadsBack(std::string_view input) {
    if (input.size() < 4) return;
    std::string command;
    for (char c : input.substr(0, 4)) command += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    // The rest, split at each NUL, gives the data fields (at most thirteen).
    std::vector<std::string> fields(1);
    for (char c : input.substr(4)) {
        if (c != '\0') fields.back() += c;
        else if (fields.size() < kMaxDataFields) fields.emplace_back();
    }
    const std::optional<std::string> body = buildBody(command, static_cast<int>(fields.size()), fields);
    bool fits = true;
    for (const std::string& f : fields) fits = fits && f.size() <= kMaxFieldLength && fieldSafe(f);
    FUZZ_CHECK(body.has_value() == fits, input);
    if (!body) return;
    // No control byte of a field goes out: a frame's only bytes below the blank are its own
    // bounds (a length character may be 7Fh).
    for (char c : *body) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, input);

    const std::string tcp = tcpFrame(*body);
    const std::optional<std::string> serial = serialFrame(*body);
    FUZZ_CHECK(serial.has_value() == (bodySum(*body) <= kMaxSerialSum), input);
    for (const auto& [frame, withSum] : {std::pair{tcp, false}, std::pair{serial.value_or(""), true}}) {
        if (frame.empty()) continue;
        FUZZ_CHECK(frame.front() == STX && frame.find(ETX) == frame.size() - 1, input);
        FUZZ_CHECK(replyBody(frame, withSum) == *body, input);
        const std::optional<Reply> reply = splitReply(*body);
        FUZZ_CHECK(reply && reply->echo == command, input);
        for (std::size_t i = 0; i < 4; ++i)
            FUZZ_CHECK(reply->campo[i] == (i < fields.size() ? fields[i] : ""), input);
    }
}

// Every field of a body, decoded by its length characters: the command first.
std::vector<std::string> decodeBody(std::string_view body) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t length = static_cast<unsigned char>(body[at]) - 32u;
        out.emplace_back(body.substr(at + 1, length));
        at += 1 + length;
    }
    return out;
}

template <class T>
T take(std::string_view& input) {
    T value{};
    if (input.size() < sizeof value) return value;
    std::memcpy(&value, input.data(), sizeof value);
    input.remove_prefix(sizeof value);
    return value;
}

bool onlyDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

void receiptValuesReadBack(std::string_view input) {
    std::string_view rest = input;
    const auto chiusura = take<std::int16_t>(rest), documento = take<std::int16_t>(rest);
    const q2::DateTime data{take<std::int16_t>(rest), take<std::int16_t>(rest), take<std::int16_t>(rest)};
    const auto qta = take<float>(rest);
    const auto reparto = take<std::int16_t>(rest);
    const std::string testo(rest);

    // The reference: four digits each, or nothing.
    const std::optional<std::string> riferimento = documentReference(chiusura, documento);
    const bool fits = chiusura >= 0 && chiusura <= 9999 && documento >= 0 && documento <= 9999;
    FUZZ_CHECK(riferimento.has_value() == fits, input);
    if (riferimento) {
        FUZZ_CHECK(riferimento->size() == 8 && onlyDigits(*riferimento), input);
        FUZZ_CHECK(std::stoi(riferimento->substr(0, 4)) == chiusura && std::stoi(riferimento->substr(4)) == documento,
                   input);
    }
    const std::optional<std::string> giorno = dateField(data);
    FUZZ_CHECK(giorno.has_value() == (data.day >= 0 && data.day <= 99 && data.month >= 0 && data.month <= 99 &&
                                      data.year >= 0 && data.year <= 9999),
               input);
    if (giorno) {
        FUZZ_CHECK(giorno->size() == 8 && onlyDigits(*giorno), input);
        FUZZ_CHECK(std::stoi(giorno->substr(0, 2)) == data.day && std::stoi(giorno->substr(2, 2)) == data.month &&
                       std::stoi(giorno->substr(4)) == data.year,
                   input);
    }
    // A quantity in digits reads back to itself to seven significant digits.
    const std::optional<std::string> quantita = plainNumber(qta);
    if (quantita) {
        FUZZ_CHECK(std::isfinite(qta) && !quantita->empty(), input);
        for (char c : *quantita) FUZZ_CHECK((c >= '0' && c <= '9') || c == '.' || c == '-', input);
        const double back = std::strtod(quantita->c_str(), nullptr);
        FUZZ_CHECK(std::fabs(back - qta) <= std::fabs(static_cast<double>(qta)) * 1e-6, input);
    } else {
        const double a = std::fabs(static_cast<double>(qta));
        FUZZ_CHECK(!std::isfinite(qta) || a >= 9999999.5 || (a > 0 && a < 0.0001), input);
    }
    const std::optional<std::string> dipartimento = departmentField(reparto);
    FUZZ_CHECK(dipartimento.has_value() == (reparto >= 1), input);
    if (dipartimento) FUZZ_CHECK(std::stoi(*dipartimento) == reparto, input);
    const std::string stampato = printedText(testo);
    FUZZ_CHECK(stampato.size() == testo.size() && fieldSafe(stampato), input);
    for (std::size_t i = 0; i < testo.size(); ++i)
        FUZZ_CHECK(stampato[i] == (fieldSafe(testo.substr(i, 1)) ? testo[i] : ' '), input);

    // A sale line and a void as the drivers build them decode to exactly these fields.
    if (quantita && dipartimento && stampato.size() <= kMaxFieldLength) {
        const std::vector<std::string> sale{"1", "", *dipartimento, "", "1", stampato, "2.50", *quantita,
                                            "", "", "", "", ""};
        const std::optional<std::string> body = buildBody("1021", 13, sale);
        FUZZ_CHECK(body.has_value(), input);
        std::vector<std::string> intended{"1021"};
        intended.insert(intended.end(), sale.begin(), sale.end());
        FUZZ_CHECK(decodeBody(*body) == intended, input);
    }
    if (riferimento && giorno) {
        const std::vector<std::string> annullo{"4", "1", "", *riferimento, *giorno};
        const std::optional<std::string> body = buildBody("1062", 5, annullo);
        FUZZ_CHECK(body && decodeBody(*body) == (std::vector<std::string>{"1062", "4", "1", "", *riferimento, *giorno}),
                   input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = q2::fuzz::textOf(data, size);
    readReply(input);
    requestReadsBack(input);
    receiptValuesReadBack(input);
    return 0;
}

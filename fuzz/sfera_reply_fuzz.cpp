// What a SFERA register (or the noise on its cable) sends back, read the way the link reads
// it: whole, and in two chunks cut anywhere, the same answers come in the same order, a data
// frame's BCC is never read as an answer, and no answer byte ends up in a frame's data. Besides,
// a frame the codec builds from the same bytes checks out (length byte, BCC), a data frame
// made of them reads back to its data, numbers become key codes only, and the log's dump has
// one line for every ten bytes; the same bytes as a client's text print without a control
// byte, and a tax code holding one, or too long for its box, is refused; each box line read
// back keeps its text inside its 30-character field, before the fixed tail; a department
// has a key only where no payment key lies.
#include <string>
#include <string_view>
#include <vector>

#include "drivers/keyboard/key_grammar.h"
#include "drivers/keyboard/sfera_protocol.h"
#include "fuzz/fuzz_support.h"

using namespace q2::keyboard::sfera;

namespace {

std::string kinds(const std::vector<Reply>& events) {
    std::string out;
    for (const Reply& e : events) {
        out += static_cast<char>('0' + static_cast<int>(e.kind));
        if (e.kind == Reply::Kind::DataEnd) out += "(" + e.data + ")";
    }
    return out;
}

bool answerByte(char c) { return c == STX || c == ETX || c == ACK || c == NAK || c == ERR || c == ESC; }

void readAnswer(std::string_view input) {
    ReaderState whole;
    const std::vector<Reply> events = readChunk(input, whole);
    for (const Reply& e : events)
        for (char c : e.data) FUZZ_CHECK(!answerByte(c), input);
    if (input.empty()) return;
    const std::size_t cut = static_cast<unsigned char>(input[0]) % (input.size() + 1);
    ReaderState split;
    std::vector<Reply> pieces = readChunk(input.substr(0, cut), split);
    for (Reply& e : readChunk(input.substr(cut), split)) pieces.push_back(std::move(e));
    FUZZ_CHECK(kinds(pieces) == kinds(events), input);
}

void framesCheckOut(std::string_view input) {
    const std::string_view data = input.substr(0, kMaxCommandAndData - 1);
    const std::optional<std::string> frame = buildFrame("K", data);
    FUZZ_CHECK(frame && frame->size() == data.size() + 5, input);
    FUZZ_CHECK(static_cast<unsigned char>((*frame)[1]) == data.size() + 1 + 35, input);
    char x = 0;
    for (char c : *frame) x = static_cast<char>(x ^ c);
    FUZZ_CHECK(x == 0, input);  // the BCC makes the XOR of the whole frame 0
    FUZZ_CHECK(!buildFrame("!P", std::string(kMaxCommandAndData - 1, 'A')), input);

    std::string plain;
    for (char c : input)
        if (!answerByte(c)) plain += c;
    std::string reply = std::string(1, STX) + plain + ETX;
    char bcc = 0;
    for (char c : reply) bcc = static_cast<char>(bcc ^ c);
    reply += bcc;
    ReaderState state;
    const std::vector<Reply> events = readChunk(reply, state);
    FUZZ_CHECK(
        events.size() == 1 && events[0].kind == Reply::Kind::DataEnd && events[0].data == plain && events[0].last,
        input);
}

void numbersAndDump(std::string_view input) {
    std::size_t typed = 0;
    for (char c : input) typed += (c >= '0' && c <= '9') || c == '.' || c == ',';
    const std::string keys = CodificaNumero(input);
    FUZZ_CHECK(keys.size() == typed, input);
    for (char k : keys) FUZZ_CHECK((k >= 0 && k <= 9) || k == '\x0C', input);

    const std::vector<std::string> lines = dumpLines(input);
    FUZZ_CHECK(lines.size() == (input.size() + 9) / 10, input);
    for (const std::string& l : lines) FUZZ_CHECK(l.find(" -->") != std::string::npos, l);
}

bool controlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

void textsStayInTheirField(std::string_view input) {
    const int width = input.empty() ? 1 : static_cast<unsigned char>(input[0]) % 60 + 1;
    const std::string data = textLineData(input, width);
    const std::string_view tail = "0000000000000001A";
    FUZZ_CHECK(data.size() == static_cast<std::size_t>(width) + tail.size() && data.ends_with(tail), data);
    const std::string field = data.substr(0, static_cast<std::size_t>(width));
    const std::size_t end = field.find('\0');
    FUZZ_CHECK(end != std::string::npos && field.find_first_not_of('\0', end) == std::string::npos, field);
    std::string printable;
    for (char c : input)
        if (!controlByte(c)) printable += c;
    FUZZ_CHECK(field.substr(0, end) == printable.substr(0, end), field);
    for (char c : field.substr(0, end)) FUZZ_CHECK(!controlByte(c), field);

    const bool clean = printable.size() == input.size();
    const auto box = taxCodeLines(input);
    FUZZ_CHECK(box.has_value() == (clean && input.size() <= kTaxCodeWidth), input);
    if (!box) return;
    FUZZ_CHECK(box->size() == 4, input);
    for (std::size_t i = 0; i < box->size(); ++i) {
        const auto text = q2::test::grammar::readSferaPrintLine((*box)[i], 30);
        FUZZ_CHECK(text && text->size() == 22, (*box)[i]);
        if (i == 2 && input.find('\0') == std::string_view::npos)
            FUZZ_CHECK(text->find(std::string(input)) != std::string::npos, (*box)[i]);
    }
}

void departmentsHaveTheirOwnKeys(std::string_view input) {
    if (input.size() < 2) return;
    const std::int32_t department = static_cast<signed char>(input[0]) * 256 + static_cast<unsigned char>(input[1]);
    if (!hasDepartmentKey(department)) return;
    const auto key = static_cast<unsigned char>(departmentKey(department));
    const std::string data = std::string("\x01\x0D\x01", 3) + static_cast<char>(key);
    const auto sale = q2::test::grammar::readSferaSale(data);
    FUZZ_CHECK(sale && sale->department == department, data);
    for (const char* payment : {"C", "A", "R", "B", "N"})
        FUZZ_CHECK(static_cast<unsigned char>(paymentKey(payment, 0)) != key, data);
    for (int n = 1; n <= 9; ++n) FUZZ_CHECK(static_cast<unsigned char>(paymentKey("", n)) != key, data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = q2::fuzz::textOf(data, size);
    readAnswer(input);
    framesCheckOut(input);
    numbersAndDump(input);
    textsStayInTheirField(input);
    departmentsHaveTheirOwnKeys(input);
    return 0;
}

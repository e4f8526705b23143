/*
 * Encodes commands for the register as checksummed frames and cuts its answer bytes into replies.
 * The key, text and tax-code helpers make the bytes that go into a frame's data, and buildFrame
 * wraps them. On the way back, readChunk keeps an unfinished frame in the caller's ReaderState, so
 * chunks must come in order with the same state, and a new exchange needs a fresh one. dumpLines
 * renders either direction for a log.
 */
#include "drivers/keyboard/sfera_protocol.h"

#include <algorithm>
#include <cstdio>

#include "core/numbers.h"
#include "drivers/keyboard/sweda_protocol.h"
#include "platform/types.h"

namespace q2::keyboard::sfera {

namespace {

constexpr char kLengthBase = 35;
// Every "!P" line ends so.
constexpr std::string_view kTextTail = "0000000000000001A";
constexpr std::size_t kTaxCodeField = 30;  // 22 visible characters, then NUL

// A null result sends dumpLines on to print the character itself or a dot.
const char* controlName(unsigned char c) {
    switch (c) {
        case 0x01: return " SOH";
        case 0x02: return " STX";
        case 0x03: return " ETX";
        case 0x04: return " EOT";
        case 0x05: return " ENQ";
        case 0x06: return " ACK";
        case 0x07: return " ERR";
        case 0x10: return " DLE";
        case 0x15: return " NAK";
        case 0x1B: return " SKIP";
        case 0x1E: return " RST";
        default: return nullptr;
    }
}

}  // namespace

std::optional<std::string> buildFrame(std::string_view command, std::string_view data) {
    const std::size_t n = command.size() + data.size();
    if (n > kMaxCommandAndData) return std::nullopt;
    std::string frame;
    frame.reserve(n + 5);
    frame += STX;
    // The length byte counts command and data only, without the framing bytes: 5 bytes give 40.
    frame += static_cast<char>(n + kLengthBase);
    frame += command;
    frame += data;
    frame += ETX;
    // The checksum is the XOR of every byte from STX through ETX, so it is taken after the ETX is
    // added and before its own byte is.
    char bcc = 0;
    for (char c : frame) bcc = static_cast<char>(bcc ^ c);
    frame += bcc;
    return frame;
}

// Digits become the byte values 0 to 9, not characters: "12,50" gives 01 02 0C 05 00. A zero is
// therefore a NUL byte, and the result must be handled by its length. Other characters, the minus
// among them, are dropped.
std::string CodificaNumero(std::string_view text) {
    std::string keys;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            keys += static_cast<char>(c - '0');
        else if (c == '.' || c == ',')
            keys += '\x0C';
    }
    return keys;
}

std::optional<std::string> numberKeys(std::string_view text) {
    // An exponent would lose its "e" and sign in the encoding and leave a wrong number: "1e+10"
    // would be keyed as 110.
    if (text.find_first_of("eE") != std::string_view::npos) return std::nullopt;
    return CodificaNumero(text);
}

char departmentKey(std::int32_t department) {
    // Department 1 gives 75. The check only keeps the key within one byte; hasDepartmentKey is the
    // narrower test for departments that really have a key.
    const std::int32_t key = 74 + department;
    if (key < 0 || key > 255) throw RunError(errnum::InvalidCall, "Invalid procedure call or argument");
    return static_cast<char>(key);
}

bool hasDepartmentKey(std::int32_t department) { return department >= 1 && department <= kLastDepartment; }

char paymentKey(std::string_view kind, std::int32_t number) {
    if (kind == "C") return '\x1A';
    if (kind == "A") return '\x33';
    if (kind == "R") return '\x36';
    if (kind == "B") return '\x7D';
    if (kind == "N") return '\x18';
    // Reached only when the kind is none of the letters above. Number 1 and numbers outside 2 to 9
    // share the key of "C".
    switch (number) {
        case 2: return '\x33';
        case 3: return '\x36';
        case 4: return '\x7D';
        case 5: return '\x18';
        case 6: return '\x7E';
        case 7: return '\x7F';
        case 8: return '\x80';
        case 9: return '\x81';
        default: return '\x1A';
    }
}

std::string textLineData(std::string_view text, int width) {
    if (width <= 0) return std::string(kTextTail);
    std::string field = *typedText(text, ControlBytes::Drop);
    // Cutting to one byte less than the width leaves room for at least one NUL: "ABCDEF" in width
    // 5 becomes "ABCD" and a NUL.
    field.resize(std::min(field.size(), static_cast<std::size_t>(width - 1)));
    field.resize(static_cast<std::size_t>(width), '\0');
    return field + std::string(kTextTail);
}

std::optional<std::vector<std::string>> taxCodeLines(std::string_view code) {
    if (!typedText(code, ControlBytes::Refuse) || code.size() > kTaxCodeWidth) return std::nullopt;
    const int n = static_cast<int>(code.size());
    // The blanks and the code fill 20 places between the two stars. Halves round to the even
    // number: 11 characters get 4 blanks before and 5 after, 13 get 4 and 3.
    int before = static_cast<int>(roundHalfEven((20 - n) / 2.0));
    int after = 20 - before - n;
    // A negative count would become a huge size when cast for the string of blanks.
    if (before < 0) before = 0;
    if (after < 0) after = 0;
    const std::string stars(22, '*');
    const std::string lines[] = {
        stars,
        n >= 14 ? "*   C.Fisc. Cliente  *" : "*   P. IVA cliente   *",
        "*" + std::string(static_cast<std::size_t>(before), ' ') + std::string(code) +
            std::string(static_cast<std::size_t>(after), ' ') + "*",
        stars,
    };
    std::vector<std::string> out;
    for (const std::string& r : lines) {
        // A box line is padded with NUL to its field.
        std::string field = r;
        field.resize(kTaxCodeField, '\0');
        out.push_back(field + std::string(kTextTail));
    }
    return out;
}

std::vector<Reply> readChunk(std::string_view chunk, ReaderState& state) {
    std::vector<Reply> replies;
    std::size_t i = 0;
    // The last chunk ended on an ETX, so this first byte is the checksum. It is skipped unread
    // because its value may equal ACK or NAK; an empty chunk leaves the flag set.
    if (state.bccPending && !chunk.empty()) {
        state.bccPending = false;
        i = 1;
    }
    for (; i < chunk.size(); ++i) {
        const bool last = i + 1 == chunk.size();
        switch (chunk[i]) {
            case ACK: replies.push_back({Reply::Kind::Ack, last, {}}); break;
            case NAK: replies.push_back({Reply::Kind::Nak, last, {}}); break;
            case ERR: replies.push_back({Reply::Kind::Error, last, {}}); break;
            case ESC: replies.push_back({Reply::Kind::Pause, last, {}}); break;
            // A new STX discards the data of a frame that was begun and not ended.
            case STX:
                state.inFrame = true;
                state.data.clear();
                break;
            case ETX: {
                // The byte after the ETX is the frame's BCC, in this chunk or the next.
                const bool bccHere = i + 1 < chunk.size();
                // The reply is the last one when nothing follows the checksum, or when the
                // checksum has yet to come.
                replies.push_back({Reply::Kind::DataEnd, i + 2 >= chunk.size(), std::move(state.data)});
                // A moved-from string has no specified content, so it is emptied before the next
                // frame.
                state.data.clear();
                state.inFrame = false;
                if (bccHere)
                    ++i;
                else
                    state.bccPending = true;
                break;
            }
            default:
                // Bytes outside a frame are counted, not kept; SferaLink uses the count to tell an
                // unreadable answer from a missing one.
                if (state.inFrame)
                    state.data += chunk[i];
                else
                    ++state.ignored;
                break;
        }
    }
    return replies;
}

std::vector<std::string> dumpLines(std::string_view bytes) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size(); start += 10) {
        const std::string_view line = bytes.substr(start, 10);
        std::string hex, names;
        for (char c : line) {
            // Without the unsigned cast, a byte such as 0x80 could print as FFFFFF80 and be cut
            // off by the small buffer.
            const auto u = static_cast<unsigned char>(c);
            char entry[8];
            std::snprintf(entry, sizeof entry, "%4X", u);
            hex += entry;
            if (const char* name = controlName(u))
                names += name;
            else if (u >= 0x20 && u <= 0x7E)
                names += std::string(1, c) + "   ";
            else
                names += "   .";
        }
        lines.push_back(hex + " -->" + names);
    }
    return lines;
}

}  // namespace q2::keyboard::sfera

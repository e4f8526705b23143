/*
 * Turns command bodies into framed requests, cuts and classifies the bodies of answers, and writes
 * the fields that bodies carry. On the way out, codeBody and printedBody join a field to its head
 * and tail within maxBody, and buildFrame wraps a body or refuses it. On the way back,
 * frameComplete finds a whole frame, answerBody cuts out its body and judge reads its leading
 * characters. No state is kept here, so the caller carries the sequence digit.
 */
#include "drivers/rch/protocol.h"

#include <algorithm>
#include <cmath>

#include "core/fields.h"
#include "core/numbers.h"
#include "core/layout.h"

namespace q2::rch {

namespace {

constexpr std::size_t kMaxLength = 999;

std::string threeDigits(std::size_t n) { return layout::formatNumber(static_cast<long long>(n), "000"); }
std::string twoDigits(int n) { return layout::formatNumber(static_cast<long long>(n % 100), "00"); }

}  // namespace

// Adding 10 before the last remainder keeps a negative input in range: 9 gives 0, and -3 gives 8.
std::int16_t nextSequence(std::int16_t current) {
    return static_cast<std::int16_t>(((current % 10) + 10 + 1) % 10);
}

std::string xorCheck(std::string_view bytes) {
    unsigned value = 0;
    for (char c : bytes) value ^= static_cast<unsigned char>(c);
    static const char* const kHex = "0123456789ABCDEF";
    return {kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
}

std::size_t maxBody(FrameKind kind) { return kMaxLength - (kind == FrameKind::Onda ? 2 : 1); }

bool fitsFrame(std::string_view body, FrameKind kind) { return body.size() <= maxBody(kind); }

// The check covers everything before it, STX included, so it is taken before it is appended. With
// lead '=', an empty body and sequence 3, the length is "001" and the check "72".
std::optional<std::string> buildFrame(char lead, std::string_view body, std::int16_t sequence, FrameKind kind) {
    if (!fitsFrame(body, kind)) return std::nullopt;
    const std::size_t extra = kind == FrameKind::Onda ? 2 : 1;
    std::string frame;
    frame += STX;
    frame += "01";
    frame += threeDigits(body.size() + extra);
    frame += 'N';
    frame += lead;
    frame += body;
    if (kind == FrameKind::Onda) frame += ' ';
    frame += static_cast<char>('0' + (sequence % 10 + 10) % 10);
    frame += xorCheck(frame);
    frame += ETX;
    return frame;
}

std::string answerBody(std::string_view received) {
    // Offsets count from STX: "01" at p + 1, the length at p + 3, the marker at p + 6, the body at
    // p + 7. Bytes ahead of STX are skipped.
    const std::size_t p = received.find(STX);
    if (p == std::string_view::npos) return {};
    const std::string_view lengthField = received.size() > p + 3 ? received.substr(p + 3, 3) : std::string_view{};
    double length = 0;
    try {
        length = leadingNumber(lengthField);
    } catch (const RunError&) {
        length = 0;
    }
    // Written as a negation so that a value that is no number also ends here, along with zero and
    // negative lengths.
    if (!(length > 0)) return {};
    const std::size_t from = p + 7;
    if (from >= received.size()) return {};
    // The limit is applied before the cast, so the conversion to an unsigned count stays in range.
    const std::size_t count = static_cast<std::size_t>(std::min<double>(std::floor(length), kMaxLength));
    return std::string(received.substr(from, count));
}

bool frameComplete(std::string_view received) {
    const std::size_t p = received.find(STX);
    return p != std::string_view::npos && received.find(ETX, p + 1) != std::string_view::npos;
}

Verdict judge(std::string_view body) {
    if (body.empty()) return Verdict::Data;
    // An "O" body shorter than nine characters has no ninth one to test and counts as MoreFollows.
    if (body[0] == 'O') return body.size() >= 9 && body[8] == '0' ? Verdict::Done : Verdict::MoreFollows;
    if (body[0] != 'E') return Verdict::Data;
    switch (body.size() > 1 ? body[1] : '\0') {
        case 'N': return Verdict::ErrorN;
        case 'G': return Verdict::ErrorG;
        case 'S': return Verdict::ErrorS;
        case 'P': return Verdict::PaperOut;
        default: return Verdict::ErrorOther;
    }
}

std::string centsText(Currency amount) { return std::to_string(centsOf(amount)); }

std::string quantityText(float quantity) {
    std::string s = layout::singleText(quantity);
    std::replace(s.begin(), s.end(), ',', '.');
    // Only a zero right before the point goes: "0.25" becomes ".25" and "-0.25" becomes "-.25",
    // while a plain "0" stays.
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
    return s;
}

std::optional<std::string> quantityField(float quantity) {
    if (!std::isfinite(quantity)) return std::nullopt;
    const std::string s = quantityText(quantity);
    if (!plainDecimal(s)) return std::nullopt;
    return s;
}

std::optional<std::string> percentField(float percent) {
    if (!std::isfinite(percent)) return std::nullopt;
    // percentText can throw RunError for a finite number too; callers of this form get no value
    // instead.
    try {
        return percentText(percent);
    } catch (const RunError&) {
        return std::nullopt;
    }
}

std::optional<std::string> wholeNumber(long long value) {
    if (value < 0) return std::nullopt;
    return std::to_string(value);
}

std::string percentText(float percent) {
    std::string s = layout::formatNumber(Currency::fromDouble(percent), "#0.00");
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

// The year keeps its last two digits: 5 March 2024 gives "050324".
std::string dateText(const DateTime& date) { return twoDigits(date.day) + twoDigits(date.month) + twoDigits(date.year); }

bool fitsTextField(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == ')' || isControlByte(c); });
}

std::optional<std::string> textField(std::string_view text) {
    if (!fitsTextField(text)) return std::nullopt;
    return "/(" + std::string(text) + ")";
}

// Both refusals look the same to the caller: a code that would break its field, and a body over
// maxBody.
std::optional<std::string> codeBody(std::string_view head, std::string_view code, FrameKind kind,
                                    std::string_view tail) {
    const std::optional<std::string> field = textField(code);
    if (!field) return std::nullopt;
    std::string body = std::string(head) + *field + std::string(tail);
    if (!fitsFrame(body, kind)) return std::nullopt;
    return body;
}

std::optional<std::string> printedBody(std::string_view head, std::string_view text, FrameKind kind,
                                       std::string_view tail) {
    const std::size_t fixed = head.size() + 3 + tail.size();  // "/(" and ")" around the text
    // Must come before the subtraction below, which is unsigned and would wrap to a huge room.
    // With a one-character head, no tail and a Printf frame, 4 characters are fixed and 994 remain
    // for the text. The cut precedes the field test, so a ")" beyond it does not cause a refusal.
    if (fixed > maxBody(kind)) return std::nullopt;
    return codeBody(head, text.substr(0, std::min(text.size(), maxBody(kind) - fixed)), kind, tail);
}

std::string blankControls(std::string_view text) { return controlBytesBlanked(text); }

}  // namespace q2::rch

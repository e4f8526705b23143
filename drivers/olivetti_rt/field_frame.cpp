/*
 * Builds the requests of the Olivetti registers and takes their replies apart. Values become field
 * texts, a request body joins them behind the command, and serialFrame or tcpFrame closes the
 * body. On the way back noiseAtHead and classifyHead tell what stands first in the buffer,
 * replyBody cuts the frame, splitReply yields the fields and judgeStatus turns the status into a
 * result and the notices to carry out. No state is kept between calls, and a request that cannot
 * be encoded comes back as a fault with no bytes.
 */
#include "drivers/olivetti_rt/field_frame.h"

#include <cmath>
#include <cstdio>

#include "core/fields.h"
#include "core/layout.h"

namespace q2::olivetti {

namespace {

// The unsigned step matters where char is signed: FFh must give 223. The caller rules out
// characters below 32, for which the subtraction would wrap.
std::size_t lengthOf(char c) { return static_cast<std::size_t>(static_cast<unsigned char>(c)) - 32; }

const char* const kBoxCarta = "Controllare la carta sul registratore di cassa e premere OK per proseguire";
const char* const kBoxCoperchio = "Chiudere il coperchio del registratore di cassa e premere OK per proseguire";
const char* const kBoxAlloggiamento =
    "Controllare il coperchio dell'alloggiamento carta sul registratore di cassa e premere OK per proseguire";

Notice traceOnly(std::string trace) { return Notice{std::move(trace), false, 0, {}, {}}; }
// `risultato` is the number for the RESULT line, not the command's result: a silent paper end has
// 0 here and 30 in the Verdict.
Notice withResult(std::string trace, std::int32_t risultato, std::string messaggio, std::string box = {}) {
    return Notice{std::move(trace), true, risultato, std::move(messaggio), std::move(box)};
}

// Status "8": the details at positions 6, 5 and 4 of Campo4.
Verdict judgeDetail(std::string_view campo4, bool silent) {
    struct Detail {
        std::size_t position;
        char value;
        const char* trace;
        const char* messaggio;
        const char* box;
        std::int32_t silentResult;
    };
    // Positions count from 1, and the order decides which detail a silent call reports.
    const Detail details[] = {
        {6, '2', "Fine carta 1", "Fine carta", kBoxCarta, 30},
        {5, '2', "Fine carta 2", "Fine carta", kBoxCarta, 30},
        {4, '1', "Cover open", "Cover open", kBoxAlloggiamento, 1},
    };
    Verdict v;
    bool found = false;
    for (const Detail& d : details) {
        // A Campo4 too short to have the position counts as not showing the detail.
        if (campo4.size() < d.position || campo4[d.position - 1] != d.value) continue;
        // Silent stops at the first match, attended gathers them all: "000122" gives 30 and one
        // notice when silent, but three notices with boxes and result 0 when attended.
        if (silent) {
            v.notices.push_back(withResult(d.trace, 0, d.messaggio));
            v.result = d.silentResult;
            v.dropConnection = d.silentResult == 1;
            return v;
        }
        v.notices.push_back(withResult(d.trace, 0, d.messaggio, d.box));
        found = true;
    }
    // A status 8 without a known detail is treated like an unknown status, silent or not.
    if (!found) {
        v.notices.push_back(traceOnly("Errore generico: codice 8"));
        v.result = 1;
        v.dropConnection = true;
    }
    return v;
}

std::string plainText(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    // No zero before the point of a value between -1 and 1.
    if (text.rfind("0.", 0) == 0) text.erase(0, 1);
    else if (text.rfind("-0.", 0) == 0) text.erase(1, 1);
    return text;
}

}  // namespace

bool fieldSafe(std::string_view text) {
    for (char c : text)
        if (isControlByte(c)) return false;
    return true;
}

FieldFault fieldFault(std::string_view text) {
    // The control byte is looked for first, so a text with both faults is reported as ControlByte,
    // which serialRequest keeps apart.
    if (!fieldSafe(text)) return FieldFault::ControlByte;
    if (text.size() > kMaxFieldLength) return FieldFault::TooLong;
    return FieldFault::None;
}

std::optional<std::string> field(std::string_view text) {
    if (fieldFault(text) != FieldFault::None) return std::nullopt;
    // "PANE" is announced by 36, the character "$", and an empty text by a lone blank. The longest
    // text gives 32 + 223 = 255, the last value a byte holds.
    std::string out(1, static_cast<char>(32 + text.size()));
    out += text;
    return out;
}

namespace {

// The command field and the data fields `goes` picks, each through field().
template <class Goes>
Body assemble(std::string_view comando, std::span<const std::string> dati, Goes goes) {
    Body body;
    auto append = [&body](std::string_view text) {
        body.fault = fieldFault(text);
        if (body.fault != FieldFault::None) return false;
        // field() refuses only what fieldFault has just ruled out, so there is a value to take.
        body.bytes += *field(text);
        return true;
    };
    // On a fault the bytes gathered so far are dropped, so a caller never gets half a body.
    if (!append(comando)) return {{}, body.fault};
    for (std::size_t k = 0; k < dati.size(); ++k) {
        const int g = goes(k);
        if (g < 0) break;
        if (g > 0 && !append(dati[k])) return {{}, body.fault};
    }
    return body;
}

std::optional<std::string> bytesOf(Body body) {
    if (body.fault != FieldFault::None) return std::nullopt;
    return std::move(body.bytes);
}

}  // namespace

Body requestBody(std::string_view comando, int numCampi, std::span<const std::string> dati) {
    if (dati.size() > kMaxDataFields) return {{}, FieldFault::TooMany};
    // 1: the field goes; -1: it ends the list.
    return assemble(comando, dati, [&](std::size_t k) {
        // With numCampi 2 and the fields "A", "", "", "B", the first two go, the second as a lone
        // length character; the third ends the list and "B" is not sent.
        return dati[k].empty() && static_cast<int>(k) + 1 > numCampi ? -1 : 1;
    });
}

std::optional<std::string> buildBody(std::string_view comando, int numCampi, std::span<const std::string> dati) {
    return bytesOf(requestBody(comando, numCampi, dati));
}

long bodySum(std::string_view body) {
    long sum = 0;
    // Without the cast, bytes above 7Fh would lower the sum where char is signed.
    for (char c : body) sum += static_cast<unsigned char>(c);
    return sum;
}

Body requestBody(std::string_view comando, const FieldRule& rule, std::span<const std::string> dati) {
    if (dati.size() > rule.fields) return {{}, FieldFault::TooMany};
    // All fields are looked at before any is written, because a field may be kept by a later one.
    // Under kFiveFieldRule "1", "", "", "5" sets bits 0 and 3: the second field is left out, the
    // third goes empty on account of the fourth. `rule.fields` must stay within the size of
    // keptBy.
    std::uint16_t present = 0;
    for (std::size_t k = 0; k < dati.size(); ++k)
        if (!dati[k].empty()) present = static_cast<std::uint16_t>(present | (1u << k));
    // 1: the field goes; 0: it is left out, leaving no gap.
    return assemble(comando, dati, [&](std::size_t k) { return (rule.keptBy[k] & present) != 0 ? 1 : 0; });
}

std::optional<std::string> buildBody(std::string_view comando, const FieldRule& rule, std::span<const std::string> dati) {
    return bytesOf(requestBody(comando, rule, dati));
}

std::optional<std::string> serialFrame(std::string_view body) { return serialFrame(body, SumRule::Signed16); }

std::optional<std::string> serialFrame(std::string_view body, SumRule rule) {
    long sum = bodySum(body);
    // A sum of 70000 is 11170h: Modulo65536 sends "1170", Signed16 builds no frame.
    if (rule == SumRule::Modulo65536) sum &= 0xFFFF;
    else if (sum > kMaxSerialSum) return std::nullopt;
    char digits[8];
    // Both rules leave at most FFFFh, so there are exactly four digits, as replyBody expects of a
    // serial trailer. The body "$PANE" sums to 328 and gives "0148".
    std::snprintf(digits, sizeof digits, "%04lX", sum);
    std::string out(1, STX);
    out += body;
    out += digits;
    out += ETX;
    return out;
}

std::string tcpFrame(std::string_view body) {
    std::string out(1, STX);
    out += body;
    out += ETX;
    return out;
}

SerialRequest serialRequest(SumRule sum, std::string_view comando, int numCampi,
                            std::span<const std::string> dati) {
    using Fault = SerialRequest::Fault;
    const Body body = requestBody(comando, numCampi, dati);
    if (body.fault == FieldFault::ControlByte) return {{}, Fault::ControlByte};
    // Too long and too many share one fault; the sum is only tried once every field has been
    // encoded.
    if (body.fault != FieldFault::None) return {{}, Fault::FieldsDoNotFit};
    const std::optional<std::string> frame = serialFrame(body.bytes, sum);
    if (!frame) return {{}, Fault::SumTooLarge};
    return {std::move(*frame), Fault::None};
}

Head classifyHead(std::string_view received) {
    if (received.empty()) return Head::Empty;
    switch (received.front()) {
        case ACK: return Head::Ack;
        case NAK: return Head::Nak;
        case STX: return Head::Stx;
        case XON: return Head::Xon;
        case XOFF: return Head::Xoff;
        default: return Head::Other;
    }
}

std::size_t noiseAtHead(std::string_view received) {
    // An ETX outside a frame counts as noise too. A buffer of nothing but noise gives its whole
    // size.
    std::size_t n = 0;
    while (n < received.size() && classifyHead(received.substr(n, 1)) == Head::Other) ++n;
    return n;
}

std::optional<std::string> replyBody(std::string_view received, bool withSum) {
    if (received.empty() || received.front() != STX) return std::nullopt;
    const std::size_t etx = received.find(ETX);
    if (etx == std::string_view::npos) return std::nullopt;
    const std::size_t trailer = withSum ? 4 : 0;
    // With the sum the ETX can stand no earlier than index 6: STX, one body character and four sum
    // characters come before it. The sum is cut off without being compared.
    if (etx < 1 + trailer + 1) return std::nullopt;  // not even a length character
    return std::string(received.substr(1, etx - 1 - trailer));
}

std::optional<Reply> splitReply(std::string_view body) {
    Reply r;
    std::size_t at = 0;
    // The echo, then up to four fields; a field that runs past the end is cut there.
    for (int k = -1; k < 4 && at < body.size(); ++k) {
        if (static_cast<unsigned char>(body[at]) < 32) return std::nullopt;
        const std::size_t length = lengthOf(body[at]);
        // `at` is inside the body, so `at + 1` is at most its size, where substr gives an empty
        // text instead of throwing.
        const std::string_view text = body.substr(at + 1, length);
        if (k < 0) {
            r.echo = text;
        } else {
            r.campo[static_cast<std::size_t>(k)] = text;
        }
        at += 1 + length;
    }
    if (body.empty()) return std::nullopt;
    return r;
}

Verdict judgeStatus(std::string_view campo1, std::string_view campo4, bool silent, bool accepts41) {
    Verdict v;
    auto is = [&](std::initializer_list<const char*> values) {
        for (const char* s : values)
            if (campo1 == s) return true;
        return false;
    };
    // The empty status is that of a reply carrying only the echo. Where "41" is not accepted it
    // ends in the last branch, as an error.
    if (is({"", "0"}) || (accepts41 && campo1 == "41")) {
        v.notices.push_back(withResult("Ok", 0, ""));
    } else if (campo1 == "8") {
        return judgeDetail(campo4, silent);
    } else if (campo1 == "999") {
        v.notices.push_back(
            withResult("Chiave in assetto locale", 1, "Chiave in assetto locale: commutare la chiave su ECR"));
        // The key in local position gives 2 whether silent or not, and asks for no box.
        v.result = 2;
    } else if (campo1 == "6") {
        v.notices.push_back(withResult("Coperchio aperto", 1, "Verificare chiusura coperchio carta scontrino",
                                       silent ? "" : kBoxCoperchio));
        // Attended, the box asks the operator to put things right and the result stays 0; silent,
        // nobody is asked and the caller gets the error. The paper end branches work the same way
        // with 30.
        v.result = silent ? 1 : 0;
    } else if (campo1 == "7") {
        v.notices.push_back(withResult("Fine carta 1", 0, "Fine carta", silent ? "" : kBoxCarta));
        v.result = silent ? 30 : 0;
    } else if (is({"10", "12", "14"})) {
        // A paper warning leaves the result at 0, so the command counts as done.
        v.notices.push_back(traceOnly("Preavviso fine carta"));
    } else if (is({"11", "13", "15", "16", "17"})) {
        Notice n = traceOnly("Fine carta 2");
        if (!silent) n.box = kBoxCarta;
        v.notices.push_back(n);
        v.result = silent ? 30 : 0;
    } else if (campo1 == "998") {
        Notice n = traceOnly("Fine carta su stampe gestionali");
        if (!silent) n.box = kBoxCarta;
        v.notices.push_back(n);
        v.result = silent ? 30 : 0;
        // Only the attended path asks for "1099"; a silent call returns 30 without it.
        v.send1099 = !silent;
    } else {
        v.notices.push_back(traceOnly("Errore generico: codice " + std::string(campo1)));
        v.result = 1;
        // An unknown status also has a TCP link start afresh, unlike the cover, paper and key
        // states above.
        v.dropConnection = true;
    }
    return v;
}

std::string priceForm(Currency value) {
    std::string text = layout::formatNumber(value, "#0.00");
    // The regional comma is turned into the point the register takes: "12,50" goes as "12.50".
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

std::string displayForm(Currency value) { return layout::formatNumber(value, "#0.00"); }

std::string plainForm(float value) { return plainText(layout::singleText(value)); }

std::string plainForm(Currency value) { return plainText(layout::storeAmountText(value)); }

std::string fourDigits(long long value) { return layout::formatNumber(value, "0000"); }

std::optional<std::string> documentReference(long long chiusura, long long documento) {
    const std::optional<std::string> z = digits(chiusura, 4), n = digits(documento, 4);
    if (!z || !n) return std::nullopt;
    // The numbers join without a separator, so only the fixed width shows where the closure ends.
    return *z + *n;
}

std::optional<std::string> dateField(const DateTime& d) {
    const std::optional<std::string> day = digits(d.day, 2), month = digits(d.month, 2), year = digits(d.year, 4);
    if (!day || !month || !year) return std::nullopt;
    // 9 March 2024 goes as "09032024".
    return *day + *month + *year;
}

std::optional<std::string> plainNumber(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    std::string text = plainForm(value);
    // The form is judged after it is written, since whether an exponent is needed shows only in
    // the text.
    if (!plainDecimal(text)) return std::nullopt;
    return text;
}

std::optional<std::string> departmentField(long long reparto) {
    // Zero is refused here, while wholeNumber below takes it.
    if (reparto < 1) return std::nullopt;
    return std::to_string(reparto);
}

std::optional<std::string> wholeNumber(long long value, long long max) {
    // `max` itself is allowed: 7 with a max of 7 gives "7".
    if (value < 0 || value > max) return std::nullopt;
    return std::to_string(value);
}

// The text is not shortened, so one longer than kMaxFieldLength is still refused by field().
std::string printedText(std::string_view text) { return controlBytesBlanked(text); }

}  // namespace q2::olivetti

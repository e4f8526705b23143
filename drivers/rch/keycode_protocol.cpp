/*
 * Builds the frames sent to the register, judges what comes back, and turns amounts, quantities
 * and texts into key codes. Going out, the key functions yield bare key text, which the caller
 * joins into one command and frameDati wraps with its checksum. Coming in, bytes are first cut to
 * 7 bits, then noise is dropped, and only then are the status checks meaningful. Nothing is kept
 * between calls; what differs by model comes from the KeyTable passed in.
 */
#include "drivers/rch/keycode_protocol.h"

#include <algorithm>
#include <cmath>

#include "core/fields.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "drivers/rch/protocol.h"
#include "platform/cp1252.h"

namespace q2::rch::keycode {

namespace {

// TestoToTasti cuts at this length and TestoTuttoTipizzabile refuses beyond it, so the two must
// share it.
constexpr std::size_t kCaratteriTesto = 16;
constexpr std::size_t kLarghezzaDescrizione = 20;
constexpr int kCifrePrezzo = 8;

// Takes 0 to 9 only: a larger number would make a key of five digits.
std::string digitKey(int d) { return "120" + std::to_string(d); }

// The number text with "." for any decimal comma the formatting gave.
std::string withPoint(std::string s) {
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

}  // namespace

// The last three texts are whole commands with their own "u"; the other entries are bare keys.
// Discount and surcharge swap keys between sale line and subtotal here, so the pairs can't be
// merged.
const KeyTable kTastiG2000{
    .punto = "1053",
    .undicesimo = "1051",
    .inizioTesto = "10791060",
    .fineTesto = "106010601066",
    .dopoQuantita = "1060",
    .dopoPrezzoNegativo = "1037",
    .subtotale = "1040",
    .scontoPercentuale = "1018",
    .maggiorazionePercentuale = "1019",
    .scontoRiga = "1024",
    .maggiorazioneRiga = "1021",
    .scontoSubtotale = "1021",
    .maggiorazioneSubtotale = "1024",
    .cassetto = "1066",
    .chiusuraFiscale = "u120310651201100112011065",
    .giornaleIVA = "u1202106512011200100112011065",
    .rapportoTotali = "u120210651201100112011065",
    .quantitaTreDecimali = false,
    .percentualeDueDecimali = false,
};

const KeyTable kTastiMizar{
    .punto = "1046",
    .undicesimo = "1044",
    .inizioTesto = "10631053",
    .fineTesto = "105310531059",
    .dopoQuantita = "1053",
    .dopoPrezzoNegativo = "1032",
    .subtotale = "1035",
    .scontoPercentuale = "1015",
    .maggiorazionePercentuale = "1016",
    .scontoRiga = "1018",
    .maggiorazioneRiga = "1019",
    .scontoSubtotale = "1018",
    .maggiorazioneSubtotale = "1019",
    .cassetto = "1059",
    .chiusuraFiscale = "u120310581201100112011058",
    .giornaleIVA = "u1202105812011200100112011058",
    .rapportoTotali = "u120210581201100112011058",
    .quantitaTreDecimali = true,
    .percentualeDueDecimali = true,
};

// XOR of all bytes: for STX, "p100", ETX it gives 0x40, "@".
char bcc(std::string_view bytes) {
    unsigned char x = 0;
    for (char c : bytes) x ^= static_cast<unsigned char>(c);
    return static_cast<char>(x);
}

std::string frameSelezione(std::string_view funzione) {
    // The checksum runs from STX through ETX; EOT and the address stay outside it.
    std::string checked = std::string(1, STX) + "p" + std::string(funzione) + ETX;
    return std::string(1, EOT) + std::string(kIndirizzo) + checked + bcc(checked);
}

std::string framePoll() { return std::string(1, EOT) + std::string(kIndirizzo) + ENQ; }

std::string frameDati(std::string_view testo) {
    // The text must already start with its record letter, "u" or "r", as none is added here.
    std::string checked = std::string(1, STX) + std::string(testo) + EM + ETX;
    return std::string(1, SOH) + std::string(kIndirizzo) + "00" + checked + bcc(checked);
}

std::string PulisciRicevuto(std::string& Testo) {
    // Changes the caller's string in place, so 0xB0 becomes "0"; the result is a copy of it.
    for (char& c : Testo) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    return Testo;
}

bool inizioConforme(std::string_view parziale) {
    // What each position must hold; 0 stands for any character.
    static constexpr char kModello[kLunghezzaStato] = {SOH, '0', '1', 0, '0', STX, 0, EM, ETX, 0};
    // Keeps the index inside the model. A short or empty piece passes if it matches so far, so
    // completeness needs a separate length check.
    if (parziale.size() > kLunghezzaStato) parziale = parziale.substr(0, kLunghezzaStato);
    for (std::size_t i = 0; i < parziale.size(); ++i)
        if (kModello[i] != 0 && parziale[i] != kModello[i]) return false;
    return true;
}

bool rumore(char c) {
    // A printable character may be the start of a wrong answer, judged as such.
    if (const auto u = static_cast<unsigned char>(c); u >= 0x20 && u != 0x7F) return false;
    switch (c) {
        case SOH:
        case STX:
        case ETX:
        case EOT:
        case ENQ:
        case ACK:
        case NAK:
        case EM: return false;
        default: return true;
    }
}

// Drops noise anywhere, so an ACK between stray bytes still equals a lone ACK, while an ACK
// followed by "x" does not.
std::string senzaRumore(std::string_view ricevuto) {
    std::string risposta;
    for (char c : ricevuto)
        if (!rumore(c)) risposta += c;
    return risposta;
}

// Only leading noise goes: the status block is read by position, and its free positions may hold a
// byte that looks like noise.
void saltaRumoreIniziale(std::string& ricevuto) {
    std::size_t i = 0;
    while (i < ricevuto.size() && rumore(ricevuto[i])) ++i;
    ricevuto.erase(0, i);
}

bool statoConforme(std::string_view blocco) {
    return blocco.size() >= kLunghezzaStato && inizioConforme(blocco.substr(0, kLunghezzaStato));
}

// A block too short gives NUL, which matches none of the statuses the exchange accepts.
char carattereStato(std::string_view blocco) { return blocco.size() > 6 ? blocco[6] : '\0'; }

bool intestazioneValida(std::string_view blocco) {
    return blocco.size() >= 3 && blocco[0] == SOH && blocco.substr(1, 2) == kIndirizzo;
}

// ---------------------------------------------------------------------------------------
// Key codes

std::string CifreToTasti(std::string_view testo, const KeyTable& k) {
    std::string out;
    for (char c : testo) {
        // "12.5" on the G2000 becomes 1201 1202 1053 1205. Other characters, a minus sign
        // included, leave no key.
        if (c >= '0' && c <= '9')
            out += digitKey(c - '0');
        else if (c == '.')
            out += k.punto;
    }
    return out;
}

std::string ImportoToTasti(Currency importo, const KeyTable& k, FormatoImporto formato) {
    if (formato == FormatoImporto::Centesimi) return CifreToTasti(centsText(importo), k);
    // A comma left in would be skipped by CifreToTasti, keying 12,50 as 1250.
    return CifreToTasti(withPoint(layout::formatNumber(importo, "#0.00")), k);
}

std::optional<std::string> QuantitaToTasti(float quantita, const KeyTable& k) {
    const std::optional<std::string> breve = quantityField(quantita);
    if (!breve) return std::nullopt;
    // A quantity without a point gets no decimals, even on the model that wants three.
    if (!k.quantitaTreDecimali || breve->find('.') == std::string::npos) return CifreToTasti(*breve, k);
    // Three decimals of the value as the single-precision number reads, so 2.0005 stays 2.001.
    return CifreToTasti(fixedText(leadingNumber(*breve), 3), k);
}

std::optional<std::string> PercentualeToTasti(float percentuale, const KeyTable& k) {
    const std::optional<std::string> testo =
        k.percentualeDueDecimali ? percentField(percentuale) : quantityField(percentuale);
    if (!testo) return std::nullopt;
    return CifreToTasti(*testo, k);
}

// True means TestoToTasti would neither cut nor skip anything. Accented letters fail here,
// although TestoToTasti keys them as plain ones.
bool TestoTuttoTipizzabile(std::string_view testo) {
    if (testo.size() > kCaratteriTesto) return false;
    for (char ch : testo) {
        int c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c < 32 || c > 95 || c == '\\') return false;
    }
    return true;
}

std::string TestoToTasti(std::string_view testo, const KeyTable& k) {
    std::string out(k.inizioTesto);
    // The cut comes before unkeyable characters are skipped, so those still use up places among
    // the sixteen.
    for (char ch : testo.substr(0, std::min(testo.size(), kCaratteriTesto))) {
        // An accented letter is keyed as its plain letter: the keyboard has no accents.
        int c = static_cast<unsigned char>(plainLetter(ch));
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if (c < 32 || c > 95 || c == '\\') continue;
        // Characters 32 to 95 lie in rows of eleven, each sent as row key, then column key. "A" is
        // 65 - 32 = 33, row 3, column 0: 1203 1200. "*" gives 10, row 0 and the eleventh column,
        // which has its own key.
        const int riga = (c - 32) / 11;
        const int colonna = (c - 32) % 11;
        out += digitKey(riga);
        out += colonna == 10 ? std::string(k.undicesimo) : digitKey(colonna);
    }
    out += k.fineTesto;
    return out;
}

std::string TastoPagamento(std::string_view tipo, std::int16_t numero) {
    if (tipo == "C") return "1001";
    if (tipo == "A") return "1005";
    if (tipo == "R") return "1003";
    if (tipo == "B") return "1004";
    if (tipo == "N") return "1002";
    // A known letter wins over the number. The range keeps the key at four digits, and anything
    // else falls back to the key of "C".
    if (numero >= 1 && numero <= 9) return "100" + std::to_string(numero);
    return "1001";
}

std::optional<std::string> TastoReparto(std::int16_t reparto) {
    const std::optional<std::string> due = digits(reparto, 2);
    if (!due) return std::nullopt;
    return "11" + *due;
}

std::optional<std::string> RecordVendita(std::string_view descrizione, Currency prezzo, std::int16_t reparto) {
    std::string testo = fitted(descrizione, static_cast<int>(kLarghezzaDescrizione));
    // An accented letter goes as its plain letter; what the record cannot carry as a blank.
    for (char& c : testo) {
        // Plain letters come first, or accented ones would be blanked. Each replacement is one for
        // one, so the description keeps its width.
        c = plainLetter(c);
        if (isControlByte(c) || static_cast<unsigned char>(c) >= 0x80) c = ' ';
    }
    const std::optional<std::string> centesimi = centsDigits(prezzo, kCifrePrezzo);
    const std::optional<std::string> rep = digits(reparto, 2);
    // A price or department that does not fit its digits yields no record, since the fields are
    // told apart by position alone.
    if (!centesimi || !rep) return std::nullopt;
    return "r" + testo + *centesimi + " " + *rep;
}

}  // namespace q2::rch::keycode

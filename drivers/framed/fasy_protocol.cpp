/*
 * Turns receipt values into the register's command texts, wraps a text in a numbered, checked
 * frame, and reads the subtotal out of an answer. The text a comando function returns is what
 * componiFrame takes. Nothing is kept between calls, so the caller holds the sequence byte and
 * moves it on with prossimaSequenza. Where a builder returns an optional, it is empty for a value
 * that must not go out, to be tested before framing.
 */
#include "drivers/framed/fasy_protocol.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/fields.h"
#include "core/layout.h"
#include "drivers/framed/dollar_field.h"
#include "drivers/framed/framed_fields.h"

namespace q2::framed::fasy {

// From a value in 0x20 to 0x7F the result stays in that range, clear of the control codes that
// delimit a frame.
unsigned char prossimaSequenza(unsigned char sequenza) {
    return sequenza >= 0x7F ? 0x20 : static_cast<unsigned char>(sequenza + 1);
}

// The mask comes before the addition, so the result lies between 0x28 and 0xA7 and cannot be
// mistaken for ETX. For "%SQ" with sequence 0x20 the XOR is 0x12, giving 0x3A.
char bcc(std::string_view daEotAStx) {
    unsigned char x = 0;
    for (char c : daEotAStx) x ^= static_cast<unsigned char>(c);
    return static_cast<char>((x & 0x7F) + 0x28);
}

std::optional<std::string> componiFrame(unsigned char sequenza, std::string_view testo) {
    if (testo.size() > kMaxTesto) return std::nullopt;
    std::string frame{EOT, static_cast<char>(testo.size() + 47), static_cast<char>(sequenza), '!'};
    frame += testo;
    frame += STX;
    // Must run once STX is in and before ETX: the check covers exactly what stands in the frame so
    // far.
    frame += bcc(frame);
    frame += ETX;
    return frame;
}

std::vector<std::string> dumpSeriale(const std::string& etichetta, std::string_view dati) {
    std::vector<std::string> righe{"  " + etichetta + " dump seriale dec(hex)"};
    std::string riga;
    int voci = 0;
    for (char c : dati) {
        if (voci == 0) riga = "      ";
        char voce[16];
        std::snprintf(voce, sizeof voce, "%03u[%2X]  ", static_cast<unsigned char>(c), static_cast<unsigned char>(c));
        riga += voce;
        if (++voci == 8) {
            righe.push_back(riga);
            voci = 0;
        }
    }
    if (voci > 0) righe.push_back(riga);
    return righe;
}

std::string formattaValore(Currency valore, int decimali) {
    switch (decimali) {
        case 0: return layout::formatNumber(valore, "#0");
        case 2: return layout::formatNumber(valore, "#0.00");
        case 3: return layout::formatNumber(valore, "#0.000");
        default: return {};
    }
}

std::string formattaValore(double valore, int decimali) { return formattaValore(Currency::fromDouble(valore), decimali); }

// A letter wins over TotNum, which counts only when TotType is empty; outside 1 to 39 it falls
// back to "1".
std::string tender(const std::string& TotType, std::int16_t TotNum) {
    if (TotType == "C") return "1";
    if (TotType == "A") return "2";
    if (TotType == "N") return "3";
    if (TotType == "R") return "4";
    if (TotType == "B") return "40";
    if (!TotType.empty()) return {};
    return TotNum >= 1 && TotNum <= 39 ? std::to_string(TotNum) : "1";
}

std::string comandoTotale(Currency Importo, const std::string& TotType, std::int16_t TotNum) {
    // A zero amount leaves out the number and its "@": type "C" gives "%S1C", while 12.50 with "A"
    // gives "%S12,50@2C".
    if (Importo == Currency{}) return "%S" + tender(TotType, TotNum) + "C";
    return "%S" + formattaValore(Importo, 2) + "@" + tender(TotType, TotNum) + "C";
}

bool percentualeValida(float Sconto) { return comeImporto(static_cast<double>(Sconto)).has_value(); }

std::optional<std::string> comandoSubtotale(Currency ScontoValore, float Sconto) {
    // Tested first because a NaN fails each comparison below and could end as a plain "%SQ".
    if (!percentualeValida(Sconto)) return std::nullopt;
    if (Sconto > 0) return "%S" + formattaValore(static_cast<double>(Sconto), 2) + "@5M";
    if (ScontoValore > Currency{}) return "%S" + formattaValore(ScontoValore, 2) + "@6M";
    // Neither value is positive here, so a negative one is a surcharge and refuses; only two zeros
    // reach "%SQ".
    if (Sconto < 0 || ScontoValore < Currency{}) return std::nullopt;
    return std::string("%SQ");
}

std::optional<std::string> campoDollari(std::string_view testo) {
    if (!campoTraDollari(testo)) return std::nullopt;
    return "$" + std::string(testo) + "$";
}

std::string testoStampato(std::string_view testo) { return withoutControlBytes(testo); }

std::optional<std::string> comandoTesto(std::string_view riga) {
    const std::optional<std::string> campo = campoDollari(riga);
    if (!campo) return std::nullopt;
    return "%S" + *campo + "a";
}

std::optional<std::string> comandoCodiceFiscale(std::string_view codice) {
    const std::optional<std::string> campo = campoDollari(codice);
    if (!campo) return std::nullopt;
    return "%S" + *campo + "I";
}

std::optional<std::string> comandoRiga(float Qta, Currency Prezzo, std::int16_t Reparto, std::string_view Descrizione,
                                       Currency ScontoValore, float Sconto, int larghezza) {
    if (Reparto < 0 || !comeImporto(std::fabs(static_cast<double>(Qta))) || !percentualeValida(Sconto))
        return std::nullopt;
    const std::string stampata = testoStampato(Descrizione);
    std::string descrizione;
    if (!stampata.empty() && larghezza > 0) {
        // Cut before the "$" are added, so the closing one survives; a "$" beyond the width is cut
        // away and does not refuse the line.
        const std::optional<std::string> campo = campoDollari(layout::left(stampata, static_cast<std::size_t>(larghezza)));
        if (!campo) return std::nullopt;
        descrizione = *campo;
    }
    std::string t;
    // Quantity 1 is left out. Two of "PANE" at 1.50 in department 3 with 10 percent off give
    // "%S2,000X1,50@$PANE$3R10,00@1M".
    if (Qta == 1.0f) t = "%S";
    else if (Qta < 0) t = "%SB" + formattaValore(-static_cast<double>(Qta), 3) + "X";
    else t = "%S" + formattaValore(static_cast<double>(Qta), 3) + "X";  // above 1, and below it too
    t += formattaValore(Prezzo, 2) + "@";
    t += descrizione;
    t += std::to_string(Reparto) + "R";
    // A percentage wins over ScontoValore; the sign only picks the code, the number itself goes
    // out positive.
    if (Sconto > 0) t += formattaValore(static_cast<double>(Sconto), 2) + "@1M";
    else if (Sconto < 0) t += formattaValore(-static_cast<double>(Sconto), 2) + "@2M";
    else if (ScontoValore > Currency{}) t += formattaValore(ScontoValore, 2) + "@3M";
    else if (ScontoValore < Currency{}) t += formattaValore(-ScontoValore, 2) + "@4M";
    return t;
}

std::optional<double> ultimoSubtotale(std::string_view messaggio) {
    const std::size_t primo = messaggio.find(':');
    if (primo == std::string_view::npos) return std::nullopt;
    const std::size_t secondo = messaggio.find(':', primo + 1);
    if (secondo == std::string_view::npos) return std::nullopt;
    const std::string numero(messaggio.substr(primo + 1, secondo - primo - 1));
    if (numero.empty()) return std::nullopt;
    std::size_t i = numero[0] == '-' || numero[0] == '+' ? 1 : 0;
    if (i == numero.size()) return std::nullopt;
    // More digits than an amount in cents can have is not a subtotal (and would not even
    // fit a double).
    if (numero.size() - i > kMaxCifreSubtotale) return std::nullopt;
    for (; i < numero.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(numero[i]))) return std::nullopt;
    // The checks above leave an optional sign and 1 to 15 digits, so stod cannot throw; "-250"
    // gives -2.5.
    return std::stod(numero) / 100.0;
}

}  // namespace q2::framed::fasy

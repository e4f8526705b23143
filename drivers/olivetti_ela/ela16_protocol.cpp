/*
 * Turns requests into frames and replies into results, without keeping any state. A reply known by
 * the start that ecoAtteso builds goes through statoRisposta and numeroStato, and the number gives
 * both the operation's result and the message to show. The field texts are built apart; an empty
 * optional from one of them, or from frame, means that nothing may be sent.
 */
#include "drivers/olivetti_ela/ela16_protocol.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/layout.h"
#include "core/numbers.h"
#include "drivers/olivetti_rt/field_frame.h"

namespace q2::ela16 {

namespace {

std::string withPoint(std::string text) {
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

// The last `width` characters of the text padded on the left to that width.
std::string rightAligned(const std::string& text, std::size_t width) {
    if (text.size() >= width) return text.substr(text.size() - width);
    return std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::optional<std::string> frame(std::string_view comando, const Campi& campi) {
    // The field codec refuses a text holding a control byte: a frame's end in it could carry
    // a command of its own past it.
    const std::optional<std::string> body =
        olivetti::buildBody(comando, olivetti::kFiveFieldRule, std::span<const std::string>(campi));
    if (!body) return std::nullopt;
    return olivetti::serialFrame(*body, olivetti::SumRule::Modulo65536);
}

std::string ecoAtteso(std::string_view comando) {
    std::string eco(1, olivetti::STX);
    // The length character is 32 plus the code's length: four characters give 36, "$", so a reply
    // to 1329 must start with STX and "$1329".
    eco += static_cast<char>(32 + comando.size());
    eco += comando;
    return eco;
}

std::string statoRisposta(std::string_view reply) {
    const std::optional<std::string> body = olivetti::replyBody(reply, true);
    if (!body) return {};
    const std::optional<olivetti::Reply> r = olivetti::splitReply(*body);
    return r ? r->campo[0] : std::string();
}

std::int16_t numeroStato(std::string_view stato) {
    double n = 0;
    try {
        n = leadingNumber(stato);
    } catch (const RunError&) {
        n = stato.find('-') != std::string_view::npos ? -HUGE_VAL : HUGE_VAL;
    }
    // Clamping comes before the cast because converting a double outside the 16-bit range is
    // undefined; it also turns the infinities above into -32768 or 32767. Halves go to the even
    // neighbour, 2.5 to 2.
    n = std::clamp(roundHalfEven(n), -32768.0, 32767.0);
    return static_cast<std::int16_t>(n);
}

// An empty text is also the success mark that esitoStato tests, so giving a status a message makes
// it a failure.
std::string messaggioStato(std::int16_t stato) {
    switch (stato) {
        case 0:
        case 10:
        case 12: return {};
        case 1: return "Periferica sconnessa";
        case 2: return "Comando non gestito";
        case 3: return "Stringa non valida";
        case 4: return "Carta incastrata nella stampante";
        case 5: return "Comando non compatibile";
        case 6: return "Coperchio aperto";
        case 7:
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17: return "Carta terminata o problema carta";
        case 8: return "Anomalia generica";
        case 999: return "Verificare posizione chiave!";
        default: return "Errore registratore di cassa";
    }
}

std::int32_t esitoStato(std::int16_t stato) {
    if (messaggioStato(stato).empty()) return codice::Fatto;
    return stato == 999 ? codice::Connessione : codice::ErroreGenerico;
}

std::string importo(Currency value) { return layout::formatNumber(value, "#0.00"); }

std::optional<std::string> quantitaPrezzo(float qta, Currency prezzo) {
    if (!olivetti::plainNumber(qta)) return std::nullopt;
    return layout::singleText(qta) + "x" + layout::storeAmountText(prezzo);
}

std::optional<std::string> percentuale(float sconto) {
    if (!olivetti::plainNumber(sconto)) return std::nullopt;
    return withPoint(layout::singleText(sconto)) + "%";
}

std::string testoStampato(std::string_view testo) { return olivetti::printedText(testo); }

std::string valoreBreve(Currency value) { return layout::storeAmountText(value); }

// The point is needed because DepartmentBook reads the text back with a point before the decimals.
std::string importoMemorizzato(Currency value) { return withPoint(layout::storeAmountText(value)); }

// A known letter wins over the number: "R" with 2 is still CARTA DI CREDITO. Letters match in
// upper case only; anything else goes by TotNum, where 1 and unlisted numbers give CONTANTE.
std::string descrizionePagamento(std::string_view TotType, std::int16_t TotNum) {
    if (TotType == "C") return "CONTANTE";
    if (TotType == "A") return "ASSEGNO";
    if (TotType == "R") return "CARTA DI CREDITO";
    if (TotType == "B") return "BANCOMAT";
    if (TotType == "N") return "CREDITO";
    switch (TotNum) {
        case 2: return "ASSEGNO";
        case 3: return "CARTA DI CREDITO";
        case 4: return "BANCOMAT";
        case 5: return "CREDITO";
        default: return "CONTANTE";
    }
}

// The line has 17 characters: a rate of 4 and an amount of 12,50 give one blank before "4,00%" and
// six before "12,50".
std::string rigaAliquota(float aliquota, Currency importo) {
    return rightAligned(layout::formatNumber(Currency::fromDouble(aliquota), "#0.00"), 5) + "%" +
           rightAligned(layout::formatNumber(importo, "#0.00"), 11);
}

}  // namespace q2::ela16

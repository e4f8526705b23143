#include "drivers/olivetti_ela/ela20_protocol.h"

namespace q2::olivetti::ela20 {

ReplyRead readReply(std::string_view received) {
    ReplyRead out;
    const std::optional<std::string> body = replyBody(received, true);
    if (!body) {
        out.fault = ReplyFault::NoBody;
        return out;
    }
    const std::optional<Reply> reply = splitReply(*body);
    if (!reply) {
        out.fault = ReplyFault::BadLength;
        return out;
    }
    out.reply = *reply;
    return out;
}

std::int32_t statusResult(std::string_view campo1) {
    if (campo1.empty() || campo1 == "0") return codice::Fatto;
    if (campo1 == "999") return codice::Connessione;
    return codice::ErroreGenerico;
}

std::optional<std::string> quantityAndPrice(float qta, Currency prezzo) {
    const std::optional<std::string> quantita = plainNumber(qta);
    if (!quantita) return std::nullopt;
    return *quantita + " x " + displayForm(prezzo);
}

std::optional<std::string> discountPercent(float sconto) {
    const std::optional<std::string> numero = plainNumber(sconto);
    if (!numero) return std::nullopt;
    return *numero + "%";
}

std::optional<std::string> surchargePercent(float sconto) {
    const std::optional<std::string> numero = plainNumber(-sconto);
    if (!numero) return std::nullopt;
    return " " + *numero + "%";
}

const char* paymentDescription(std::string_view totType, std::int16_t totNum) {
    struct Named {
        const char* tipo;
        const char* descrizione;
    };
    static const Named byType[] = {
        {"C", "CONTANTE"}, {"A", "ASSEGNO"}, {"R", "CARTA DI CREDITO"}, {"B", "BANCOMAT"}, {"N", kCredito},
    };
    for (const Named& n : byType)
        if (totType == n.tipo) return n.descrizione;
    switch (totNum) {
        case 2: return "ASSEGNO";
        case 3: return "CARTA DI CREDITO";
        case 4: return "BANCOMAT";
        case 5: return kCredito;
        default: return "CONTANTE";
    }
}

}  // namespace q2::olivetti::ela20

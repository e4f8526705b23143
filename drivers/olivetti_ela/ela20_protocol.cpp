/*
 * Cuts and splits a framed reply into echo and fields, reduces its status to a result code, works
 * out the wait after a NAK from the port settings, and writes the texts of command fields. The
 * functions keep no state, and one that cannot write its number gives nothing, so its caller can
 * refuse the operation before sending.
 */
#include "drivers/olivetti_ela/ela20_protocol.h"

namespace q2::olivetti::ela20 {

ReplyRead readReply(std::string_view received) {
    ReplyRead out;
    const std::optional<std::string> body = replyBody(received, true);
    if (!body) {
        out.fault = ReplyFault::NoBody;
        return out;
    }
    // replyBody gives at least one character, so a failed split here can only mean a length
    // character below the blank.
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

namespace {

// The number a settings field begins with; `otherwise` when it begins with none.
double numeroCampo(std::string_view field, double otherwise) {
    double n = 0;
    bool cifre = false;
    std::size_t i = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i, cifre = true) n = n * 10 + (field[i] - '0');
    if (i < field.size() && field[i] == '.') {
        double peso = 0.1;
        for (++i; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i, peso /= 10, cifre = true)
            n += (field[i] - '0') * peso;
    }
    return cifre ? n : otherwise;
}

}  // namespace

std::int64_t attesaDopoNakMs(std::string_view settings) {
    std::string_view campi[4];
    for (std::string_view& campo : campi) {
        const std::size_t virgola = settings.find(',');
        campo = settings.substr(0, virgola);
        settings = virgola == std::string_view::npos ? std::string_view() : settings.substr(virgola + 1);
    }
    double baud = numeroCampo(campi[0], 9600);
    // Zero or an absurdly low speed falls back too, which keeps the division below from a zero
    // divisor.
    if (baud < 50) baud = 9600;
    const bool parita = !campi[1].empty() && campi[1][0] != 'N' && campi[1][0] != 'n';
    const double dati = numeroCampo(campi[2], 8);
    const double stop = numeroCampo(campi[3], 1);
    const double bit = 1 + dati + (parita ? 1 : 0) + stop;
    // "1200,E,7,2" makes 11 bits a byte: 33000 / 1200 is 27 after the cut, and the 1 added rounds
    // it up to 28 ms. "9600,N,8,1" gives 4, so the minimum of 20 holds.
    const auto tre = static_cast<std::int64_t>(3 * bit * 1000 / baud) + 1;
    return tre > kMinimoDopoNakMs ? tre : kMinimoDopoNakMs;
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
    // The sign is turned because a surcharge arrives as a negative discount.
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
    // A known type wins over the number: "B" with 2 is BANCOMAT, while an unlisted type with 2 is
    // ASSEGNO.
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

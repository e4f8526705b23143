/*
 * Turns receipt values into command texts and frames, and reads the register's messages, without
 * keeping state between calls. The comando functions send amounts through importo, percentages
 * through percentuale and free text through testoCliente; componiFrame then wraps a finished text
 * for one message number. Where a result is optional, nullopt means the value cannot be written,
 * so the caller must test it before framing. togliFiller has to run before leggiMessaggio where
 * fillers can occur, since the latter reads fixed positions.
 */
#include "drivers/framed/enq_protocol.h"

#include <cmath>

#include "core/fields.h"
#include "core/layout.h"
#include "drivers/framed/dollar_field.h"
#include "drivers/framed/framed_fields.h"

namespace q2::framed::enq {

std::string checksum(std::string_view bytes) {
    std::uint32_t somma = 0;
    for (char c : bytes) somma += static_cast<unsigned char>(c);
    // The empty frame for message 48 sums 3 + 38 + 48 = 89: 89 / 64 = 1 gives character 33, and 89
    // % 64 = 25 gives character 57. The remainder stays under 4096, so the quotient stays under 64
    // and neither character can be a control byte.
    const std::uint32_t s = somma % 4096;
    return {static_cast<char>(s / 64 + 32), static_cast<char>(s % 64 + 32)};
}

std::optional<std::string> componiFrame(unsigned char numero, std::string_view testo) {
    // At 217 characters the length byte is 217 + 38 = 255; one more would wrap it to 0.
    if (testo.size() > kMaxTesto) return std::nullopt;
    std::string frame;
    frame += ETX;
    frame += static_cast<char>(testo.size() + 38);
    frame += static_cast<char>(numero);
    frame += testo;
    // Summed before its two characters are appended, so it covers ETX to the end of the text but
    // neither itself nor EOT.
    frame += checksum(frame);
    frame += EOT;
    return frame;
}

std::size_t togliFiller(std::string& buffer) {
    std::size_t n = 0;
    while (n < buffer.size() && (buffer[n] == SYN || buffer[n] == BEL)) ++n;
    buffer.erase(0, n);
    return n;
}

Messaggio leggiMessaggio(std::string_view buffer) {
    Messaggio m;
    // Only the last byte is tested: an EOT with more bytes behind it leaves the message
    // incomplete.
    if (buffer.empty() || buffer.back() != EOT) return m;
    if (buffer.size() < 4) {
        m.stato = Messaggio::Stato::TroppoCorto;
        return m;
    }
    m.stato = Messaggio::Stato::Completo;
    m.numero = static_cast<unsigned char>(buffer[2]);
    m.statoRegistratore = buffer[3];
    return m;
}

std::string importo(Currency valore, std::string_view pattern, const Formato& f) {
    std::string testo = layout::formatNumber(valore, pattern);
    for (char& c : testo)
        if (c == ',') c = f.separatore;
    return testo;
}

std::optional<std::string> percentuale(float valore, const Formato& f) {
    const std::optional<Currency> v = comeImporto(static_cast<double>(valore));
    if (!v) return std::nullopt;
    return importo(*v, f.percentualiDecimali ? "#0.00" : "#0", f);
}

std::optional<char> letteraPagamento(const std::string& TotType, std::int16_t TotNum) {
    // The type decides before the number is looked at, so a negative number still gets a letter
    // when the type is one of these.
    if (TotType == "C") return 'K';
    if (TotType == "A") return 'L';
    if (TotType == "R" || TotType == "B") return 'N';
    if (TotType == "N") return 'M';
    if (TotNum > 6) return 'K';
    if (TotNum < 0) return std::nullopt;
    // Numbers 0 to 6 give J to P: 2 gives 76, which is L.
    return static_cast<char>(74 + TotNum);
}

std::string comandoTotale(Currency Importo, char lettera, const Formato& f) {
    std::string testo = "*S";
    if (Importo > Currency{}) testo += importo(Importo, "#0.00", f);
    return testo + lettera;
}

std::optional<std::string> comandoSubtotale(Currency ScontoValore, float Sconto, const Formato& f) {
    if (ScontoValore < Currency{}) return std::nullopt;
    const std::optional<std::string> percento = percentuale(std::fabs(Sconto), f);
    if (!percento) return std::nullopt;
    std::string testo = "*SQ";
    // Amount and percentage can both appear here, amount first; in comandoRiga a percentage shuts
    // the amount out.
    if (ScontoValore > Currency{}) testo += importo(ScontoValore, "#0.00", f) + "J";
    if (Sconto > 0) testo += *percento + "H";
    else if (Sconto < 0) testo += *percento + "I";
    return testo;
}

std::optional<std::string> testoCliente(std::string_view testo, std::string_view separatori) {
    if (!senzaControlli(testo) || testo.find_first_of(separatori) != std::string_view::npos) return std::nullopt;
    return std::string(testo);
}

std::string testoStampato(std::string_view testo) { return withoutControlBytes(testo); }

std::optional<std::string> comandoTesto(std::string_view riga, bool chiusa) {
    const std::optional<std::string> testo = testoCliente(riga, "~");
    if (!testo) return std::nullopt;
    return "*T " + *testo + (chiusa ? "~" : "");
}

std::optional<std::string> comandoDisplay(std::string_view riga) {
    const std::optional<std::string> testo = testoCliente(riga, "~");
    if (!testo) return std::nullopt;
    return "*U " + *testo;
}

std::optional<std::string> comandoCodiceFiscale(std::string_view codice) {
    const std::optional<std::string> campo = testoCliente(codice, "$");
    if (!campo) return std::nullopt;
    return "*So$" + *campo + "$Q";
}

std::optional<std::string> comandoRiga(float Qta, Currency Prezzo, std::int16_t Reparto,
                                       const std::string& descrizione, Currency ScontoValore, float Sconto,
                                       const Formato& f) {
    const std::optional<std::string> campo = testoCliente(descrizione, "$");
    const std::optional<Currency> quantita = comeImporto(std::fabs(static_cast<double>(Qta)));
    const std::optional<std::string> percento = percentuale(std::fabs(Sconto), f);
    if (ScontoValore < Currency{} || !campo || !quantita || !percento || Reparto < 0) return std::nullopt;
    // With a comma as separator, 2 pieces of PANE at 1.50 in department 3 give
    // *SC$PANE$C2,000A1,50@3B, and a Sconto of 10 without decimals adds 10H.
    std::string testo = "*SC$" + *campo + "$C";
    if (Qta > 0) testo += importo(*quantita, "#0.000", f);
    else testo += "E" + importo(*quantita, "#0.000", f);
    testo += "A" + importo(Prezzo, "#0.00", f) + "@" + std::to_string(Reparto) + "B";
    if (Sconto > 0) testo += *percento + "H";
    else if (Sconto < 0) testo += *percento + "I";
    else if (ScontoValore > Currency{}) testo += importo(ScontoValore, "#0.00", f) + "J";
    return testo;
}

}  // namespace q2::framed::enq

/*
 * Builds the data part of the printer commands as strings of fixed fields, with no I/O and no
 * state that changes. Numbers pass through the digit helpers, and one that does not fit makes the
 * whole record come back empty instead of being cut. Text is stripped and fitted before it is
 * joined, because the printer finds each field by its position. The profiles that steer the serial
 * driver are filled here too, one from the FP printer type and one fixed for RT.
 */
#include "drivers/epson/epson_records.h"

#include <algorithm>

#include "drivers/epson/protocol.h"
#include "platform/cp1252.h"

namespace q2::epson {

namespace {

constexpr const char* kOperatore = "01";

// Cash comes before credit on the FP printers, after it on the RT printers.
constexpr std::array<const char*, 19> kOrdineFP = {"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                                   "1", "2", "3", "4", "5", "6", "7", "8", "9"};
constexpr std::array<const char*, 19> kOrdineRT = {"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                                   "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// modelloFP and maggiorazione073 keep their defaults: the driver consults the surcharge flag only
// under the Comandi024 scheme, which this profile does not use.
Profilo makeProfiloRT() {
    Profilo p;
    p.modello = 46;
    p.sezione = " 46";
    p.posizioneCodiceErrore = 10;
    p.rt = true;
    p.apertura085 = true;
    p.vendite = true;
    p.larghezzaDescrizione = 32;
    p.resoDaQuantita = false;
    p.repartoNellaRettifica = true;
    p.comandoTesto = "078";
    p.prefissoTesto = "0140001";
    p.subtotale = SchemaSubtotale::Record083;
    p.pagamento = SchemaPagamento::Record084;
    p.ordineTotali = kOrdineRT;
    p.chiusura087 = true;
    p.totaleNFInAnteprima = false;
    p.nomeNFConTipo = true;
    p.dgfeDateComando = "103";
    p.dgfeDatePrima = "0100";
    p.dgfeDateDopo = "000";
    p.ristampa = true;
    p.barcode = SchemaBarcode::Record075;
    return p;
}

struct Simbologia {
    const char* tipo;
    const char* codice;
};
// The codes have two characters because the 075 record reserves two for them. CODE25 exists only
// in the FP table, CODE128 and QR only in this one; a type missing from its table ends as "not
// supported".
const Simbologia kSimbologieRT[] = {
    {"EAN13", "02"}, {"EAN8", "03"}, {"CODE39", "04"}, {"UPCA", "00"}, {"UPCE", "01"}, {"CODE128", "73"}, {"QR", "90"},
};
// Each code must stay one character long: cifraBarcode passes on only the first.
const Simbologia kSimbologieFP[] = {
    {"EAN13", "2"}, {"EAN8", "3"}, {"CODE25", "5"}, {"CODE39", "4"}, {"UPCA", "0"}, {"UPCE", "1"},
};

// The compare is exact, so "ean13" finds nothing and gives nullptr. The pointer returned is to a
// string literal and stays valid.
template <std::size_t N>
const char* cerca(const Simbologia (&tabella)[N], const std::string& tipo) {
    for (const Simbologia& s : tabella)
        if (tipo == s.tipo) return s.codice;
    return nullptr;
}

}  // namespace

Profilo profiloFP(const std::string& modelloFP) {
    // An unknown type leaves all three flags false. Such a printer gets no 085 opening, no sale
    // lines, 25-character descriptions, the 024 subtotal scheme without surcharge and the 099
    // journal command.
    const bool fp90 = modelloFP == "FP90";
    const bool fp9x = modelloFP == "FP9X";
    const bool fp260 = modelloFP == "FP260";

    Profilo p;
    p.modello = 25;
    p.sezione = " 25";
    p.posizioneCodiceErrore = 8;
    p.modelloFP = modelloFP;
    p.rt = false;
    p.apertura085 = fp90 || fp9x;
    // When this is false, rigaFiscale answers 0 without sending the line.
    p.vendite = fp90 || fp9x || fp260;
    p.larghezzaDescrizione = fp90 ? 32 : 25;
    p.resoDaQuantita = true;
    p.repartoNellaRettifica = false;
    p.comandoTesto = "066";
    p.prefissoTesto = "01";
    p.subtotale = fp90 || fp9x ? SchemaSubtotale::Record083 : SchemaSubtotale::Comandi024;
    p.maggiorazione073 = fp260;
    p.pagamento = SchemaPagamento::ComandiFP;
    p.ordineTotali = kOrdineFP;
    p.chiusura087 = fp90;
    p.totaleNFInAnteprima = true;
    p.nomeNFConTipo = false;
    if (fp90 || fp9x) {
        p.dgfeDateComando = "103";
        p.dgfeDatePrima = "0100";
        p.dgfeDateDopo = "0";
    } else {
        p.dgfeDateComando = "099";
        p.dgfeDatePrima = "01";
        p.dgfeDateDopo = "";
    }
    p.ristampa = false;
    p.barcode = SchemaBarcode::Cifra071;
    return p;
}

const Profilo& profiloRT() {
    // Built on the first call and shared afterwards; callers get a reference to this one object.
    static const Profilo p = makeProfiloRT();
    return p;
}

std::optional<std::string> saleRecord(std::string_view descriptionField, double quantityThousandths, Currency price,
                                      std::int16_t department) {
    // Sold 2.5 pieces at 1.20 in department 3, the fields after the description are "0002500" +
    // "000000120" + "03" + "1": the quantity arrives in thousandths, the price is turned into
    // cents.
    const auto quantity = roundedDigits(quantityThousandths, 7);
    const auto priceCents = centsDigits(price);
    const auto departmentDigits = digits(department, 2);
    if (!quantity || !priceCents || !departmentDigits) return std::nullopt;
    return kOperatore + std::string(descriptionField) + *quantity + *priceCents + *departmentDigits + "1";
}

// The serial driver passes kind '0' for a discount and '5' for a surcharge on a line, '1' and '6'
// for the same on a subtotal.
std::optional<std::string> adjustmentRecord(std::string_view labelField, long long amountCents, char kind,
                                            std::int16_t department) {
    const auto amount = digits(amountCents, 9);
    const auto departmentDigits = digits(department, 2);
    if (!amount || !departmentDigits) return std::nullopt;
    return kOperatore + std::string(labelField) + *amount + kind + *departmentDigits + "1";
}

std::optional<std::string> paymentRecord(std::string_view descriptionField, long long amountCents,
                                         std::string_view code) {
    // Nine digits of cents end at 9,999,999.99.
    const auto amount = digits(amountCents, 9);
    if (!amount) return std::nullopt;
    return kOperatore + std::string(descriptionField) + *amount + std::string(code);
}

std::optional<std::string> recordVendita(const std::string& descrizione, int maxTextLen, std::size_t w, double qta,
                                         Currency prezzo, std::int16_t reparto) {
    // A negative length cast to size_t would become huge and keep the whole text, so it counts as
    // 0. With a limit of 25 and w at 32, the text is cut to 25 and then padded to 32.
    const std::string testo = descrizione.substr(0, static_cast<std::size_t>(std::max(maxTextLen, 0)));
    return saleRecord(fitted(testo, static_cast<int>(w)), qta * 1000.0, prezzo, reparto);
}

std::optional<std::string> recordRettifica(const std::string& testo, std::size_t w, long long centesimi, char tipo,
                                           std::int16_t reparto) {
    return adjustmentRecord(fitted(testo, static_cast<int>(w)), centesimi, tipo, reparto);
}

std::optional<std::string> recordPagamento(const std::string& descrizione, long long centesimi,
                                           std::string_view codice) {
    return paymentRecord(fitted(descrizione, 20), centesimi, codice);
}

// The length is taken after trimming, so 16 characters with blanks around them pass. An empty code
// passes too and stands for a document without lottery.
bool lotteriaAmmessa(const std::string& codice) { return !hasControlByte(codice) && trim(codice).size() <= 16; }

// Fits without testing: only a code that passed lotteriaAmmessa is sure to go out whole.
std::string recordLotteria(const std::string& codice) { return kOperatore + fitted(trim(codice), 16) + "0000"; }

std::optional<std::string> recordRigaRT(long long centesimi, std::string_view tipo, std::int16_t reparto) {
    auto importo = digits(centesimi, 9);
    auto dipartimento = digits(reparto, 2);
    if (!importo || !dipartimento) return std::nullopt;
    return kOperatore + std::string(38, ' ') + *importo + std::string(tipo) + *dipartimento + "1";
}

// Control bytes go before the fitting; removed afterwards, they would leave the first line short
// of 20 and shift the second.
std::string datiDisplay(const std::string& riga1, const std::string& riga2) {
    return "012" + fitted(printableText(riga1), 20) + fitted(printableText(riga2), 20) + "01";
}

std::string datiCortesia(const std::string& riga) { return kOperatore + fitted(printableText(riga), 40); }

std::optional<std::string> datiIntestazione(int numero, const std::string& testo) {
    auto n = digits(numero, 2);
    if (!n) return std::nullopt;
    const std::string riga = printableText(testo);
    // The width follows the text left after stripping: 20 characters are padded to 27, 30 are
    // padded to 40, 45 are cut to 40.
    return *n + fitted(riga, riga.size() <= 27 ? 27 : 40);
}

// Closure 12 and document 345 give "0012 0345 " and then date and serial number. The serial number
// is not checked, so callers can pass an empty one just to test whether the numbers fit.
std::optional<std::string> documentReference(std::int32_t numChiusura, std::int32_t numSco, const DateTime& data,
                                             const std::string& matricola) {
    const auto chiusura = digits(numChiusura, 4);
    const auto documento = digits(numSco, 4);
    if (!chiusura || !documento) return std::nullopt;
    return *chiusura + " " + *documento + " " + dateDdMmYyyy(data) + " " + matricola;
}

std::optional<std::string> datiAnnullo(std::int32_t numChiusura, std::int32_t numSco, const DateTime& data,
                                       const std::string& matricola) {
    auto r = documentReference(numChiusura, numSco, data, matricola);
    if (!r) return std::nullopt;
    // Goes out on 078, which also carries the text lines of an RT receipt, and begins with the
    // same seven digits as they do.
    return "0140001VOID " + *r;
}

std::optional<std::string> datiReso(std::int32_t numChiusura, std::int32_t numSco, const DateTime& data,
                                    const std::string& matricola) {
    auto r = documentReference(numChiusura, numSco, data, matricola);
    if (!r) return std::nullopt;
    return "0140101REFUND " + *r;
}

std::optional<std::string> datiAnnulloRiferimento(const DateTime& data, const std::string& riferimento) {
    // The reference takes the place of the serial number, which on RT printers has 11 characters,
    // while closure and document number are sent as zeros.
    if (riferimento.size() > 11) return std::nullopt;
    return "0140001VOID 0000 0000 " + dateDdMmYyyy(data) + " " + fitted(riferimento, 11);
}

std::optional<char> cifraBarcode(const std::string& tipo) {
    const char* c = cerca(kSimbologieFP, tipo);
    if (!c) return std::nullopt;
    return c[0];
}

std::optional<std::string> datiBarcodeRT(const std::string& tipo, std::int16_t altezza, bool inChiaro,
                                         const std::string& codice) {
    const char* simbologia = cerca(kSimbologieRT, tipo);
    auto h = digits(altezza, 3);
    if (!simbologia || !h) return std::nullopt;
    // An EAN13 of height 80 with its digits shown gives "01" "901" "1" "080" "2" "0" "00" "02" and
    // the code. A QR of height 4 without them gives "01" "001" "1" "004" "0" "3" "00" "90" and the
    // code.
    const bool qr = tipo == "QR";
    return std::string(kOperatore) + (qr ? "001" : "901") + "1" + *h + (inChiaro ? "2" : "0") + (qr ? "3" : "0") +
           "00" + simbologia + (tipo == "CODE128" ? "{C" : "") + codice;
}

}  // namespace q2::epson

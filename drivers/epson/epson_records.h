// What the Epson drivers send, apart from how they send it: the data records of the
// fiscal commands, which the serial frame carries as command data and the web service
// inside directIO, and the printer profile of each serial class (the points where model
// 25 and model 46 differ, as data). Pure functions; a record whose number does not fit its
// field comes back empty, and the caller answers "invalid values" without sending
// anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace q2::epson {

// The serial number before the printer has told it.
inline constexpr const char* kMatricolaNonLetta = "-----------";

// How a subtotal and its amount adjustment go out.
enum class SchemaSubtotale : std::uint8_t {
    Record083,   // 086 "01000" (only without an amount adjustment), amounts as 083 records
    Comandi024,  // 051 "01" always, amount discount 024, amount surcharge 073 where the printer has it
};

// How a payment of a receipt goes out.
enum class SchemaPagamento : std::uint8_t {
    ComandiFP,  // the FP printers' cash, cheque and card commands 036, 044, 045
    Record084,  // one payment record 084 with a four-character payment code
};

// How a barcode goes out.
enum class SchemaBarcode : std::uint8_t {
    Cifra071,   // 071 with a one-digit symbology
    Record075,  // 075 with the long data record (CODE128 and QR too)
};

// One serial Epson printer as the driver sees it. Model 25 gets one of these per printer
// type of its MODEL key; model 46 has one.
struct Profilo {
    std::int32_t modello = 0;
    const char* sezione = "";               // the INI section: the model number with one leading blank
    std::size_t posizioneCodiceErrore = 0;  // where an error reply carries its code
    std::string modelloFP;                  // model 25: the MODEL key as read

    bool rt = false;  // an RT printer: receipt totals, lottery code, voids, returns, RT lines, header

    // Receipt opening and sale lines.
    bool apertura085 = false;           // 085 "01" opens the receipt
    bool vendite = false;               // the printer type takes sale lines at all
    std::size_t larghezzaDescrizione = 32;
    bool resoDaQuantita = false;        // a quantity of 0 or less is a return line (else: the open refund)
    bool repartoNellaRettifica = false; // the adjustment record carries the line's department
    const char* comandoTesto = "";      // text line of a receipt, and its data prefix
    const char* prefissoTesto = "";

    // Subtotal.
    SchemaSubtotale subtotale = SchemaSubtotale::Record083;
    bool maggiorazione073 = false;      // the second scheme can send an amount surcharge

    // Payments and close.
    SchemaPagamento pagamento = SchemaPagamento::ComandiFP;
    std::array<const char*, 19> ordineTotali{};
    bool chiusura087 = false;           // 087 "01" closes the receipt
    bool totaleNFInAnteprima = false;   // the first payment of a non-fiscal document shows TOTALE on the preview
    bool nomeNFConTipo = false;         // a numbered payment of a non-fiscal document names its type too

    // Journal and reprint.
    const char* dgfeDateComando = "";   // journal between two dates: command, data before and after the dates
    const char* dgfeDatePrima = "";
    const char* dgfeDateDopo = "";
    bool ristampa = false;

    SchemaBarcode barcode = SchemaBarcode::Cifra071;
};

// Model 25 (clsEpsonFP) with the printer type of its MODEL key, compared exactly.
Profilo profiloFP(const std::string& modelloFP);
// Model 46 (EPSON_RT_RS232).
const Profilo& profiloRT();

// ---------------------------------------------------------------------------------------
// Records of the fiscal commands, the same on the serial line and on the web service
// (whose command numbers carry a leading "1": 080 there is 1080). Text fields are taken as
// they stand, already fitted to their width.

// Sale (080, 081): operator, the description field, the quantity in thousandths rounded
// here (7 digits), the unit price in cents (9), the department (2), "1".
std::optional<std::string> saleRecord(std::string_view descriptionField, double quantityThousandths, Currency price,
                                      std::int16_t department);
// Adjustment of the last line (083): operator, the label field, the amount in cents (9), the
// kind of adjustment, the department (2), "1".
std::optional<std::string> adjustmentRecord(std::string_view labelField, long long amountCents, char kind,
                                            std::int16_t department);
// Payment (084): operator, the description field, the amount in cents (9), the payment code.
std::optional<std::string> paymentRecord(std::string_view descriptionField, long long amountCents,
                                         std::string_view code);
// Lottery record (135): operator, the code trimmed and fitted to 16, "0000".
std::string recordLotteria(const std::string& codice);
// A lottery code the record carries whole: no control byte, at most 16 characters trimmed.
bool lotteriaAmmessa(const std::string& codice);
// RT line record (090): operator, 38 blanks, amount in cents (9), type, department (2), "1".
std::optional<std::string> recordRigaRT(long long centesimi, std::string_view tipo, std::int16_t reparto);
// The document a void or return refers to: closure and document number (4 digits each), the
// date "ddmmyyyy" and the serial number, separated by one blank.
std::optional<std::string> documentReference(std::int32_t numChiusura, std::int32_t numSco, const DateTime& data,
                                             const std::string& matricola);
// Void announcements (078): of a document by its numbers, and by a free reference (padded to
// 11 characters; a longer one is not cut: nothing).
std::optional<std::string> datiAnnullo(std::int32_t numChiusura, std::int32_t numSco, const DateTime& data,
                                       const std::string& matricola);
std::optional<std::string> datiAnnulloRiferimento(const DateTime& data, const std::string& riferimento);

// ---------------------------------------------------------------------------------------
// Records as the serial drivers fill them

// Sale record: the description cut to `maxTextLen`, then fitted to `w`; the quantity in
// double precision.
std::optional<std::string> recordVendita(const std::string& descrizione, int maxTextLen, std::size_t w, double qta,
                                         Currency prezzo, std::int16_t reparto);
// Adjustment record with its text fitted to `w`.
std::optional<std::string> recordRettifica(const std::string& testo, std::size_t w, long long centesimi, char tipo,
                                           std::int16_t reparto);
// Payment record with its description fitted to 20.
std::optional<std::string> recordPagamento(const std::string& descrizione, long long centesimi,
                                           std::string_view codice);
// Return announcement (078).
std::optional<std::string> datiReso(std::int32_t numChiusura, std::int32_t numSco, const DateTime& data,
                                    const std::string& matricola);

// These three print client text: its control bytes are removed before it is fitted.
// Customer display (062): "012", two lines of 20, "01".
std::string datiDisplay(const std::string& riga1, const std::string& riga2);
// Courtesy line (058): "01" and the line fitted to 40.
std::string datiCortesia(const std::string& riga);
// Header line (016): the line number (2) and the text fitted to 27, or to 40 when longer than 27.
std::optional<std::string> datiIntestazione(int numero, const std::string& testo);

// Barcodes: the symbology digit of 071, and the data record of 075 (`altezza` already
// bounded); nothing for a type the printer does not print.
std::optional<char> cifraBarcode(const std::string& tipo);
std::optional<std::string> datiBarcodeRT(const std::string& tipo, std::int16_t altezza, bool inChiaro,
                                         const std::string& codice);

}  // namespace q2::epson

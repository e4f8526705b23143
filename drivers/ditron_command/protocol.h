// The Ditron command language as pure functions: the pending record of a document, the
// frame a batch is sent in, the number and text formats, and the command lines. The three
// Ditron command-language drivers (command file, REST, TCP stream) build their batches here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "platform/types.h"

namespace q2::ditroncmd {

inline constexpr const char* kCrLf = "\r\n";
// The register's serial number while it has not been read.
inline constexpr const char* kMatricolaIgnota = "-----------";

// What the pending record holds; each driver numbers these its own way.
enum class Tipo : std::uint8_t {
    Nulla,       // nothing pending
    Scontrino,   // fiscal receipt open
    NonFiscale,  // non-fiscal document open
    ResoProprio, // return document of a receipt of this register
    ResoAltro,   // return document of a receipt of another register
    Annullo,     // void of an earlier document
    Comando,     // one-shot command
    Verifica,    // connection check
    Matricola,   // serial-number request
};

// The pending record `FileComandiDitron`.
struct FileComandiDitron {
    Tipo Stato = Tipo::Nulla;
    std::string CodFiscale;
    std::string Comandi;
    std::string Allegato;
    std::string RigheChiusura;

    void Clean() { *this = FileComandiDitron{}; }
    bool pending() const { return Stato != Tipo::Nulla; }
    bool documentOpen() const {
        return Stato == Tipo::Scontrino || Stato == Tipo::NonFiscale || Stato == Tipo::ResoProprio ||
               Stato == Tipo::ResoAltro;
    }
};

// The batch text of the record, every line ended by CR LF. The command-file service takes a
// void's lines alone; the register's web service and its stream want "CLEAR" first.
std::string ComponiTesto(const FileComandiDitron& record, bool annulloConClear);
// The batch as the stream sends it: wrapped in BATCHSTART/BATCHEND when asked, "BATCHEND" on
// a line of its own.
std::string ComponiBatch(std::string testo, bool modoBatch);

// Amounts with two decimals and "." ("2.50", "-0.50"), halves away from zero.
std::string PriceToStr(Currency importo);
// Quantities in their shortest form ("2", "1.5", "0.25").
std::string QtaToStr(float qta);
// The quantity as the qty field of a sale row carries it: its shortest form, without a sign,
// in plain decimals. Nothing for a quantity that form cannot hold (infinite, or so large or
// so small that it would need an exponent, which the register reads as other characters).
std::optional<std::string> campoQuantita(float qta);
// A percentage written as an amount (10 -> "10.00").
std::string PercToStr(float perc);
// A void's amount: no trailing zeros, no zero before the point ("12.5", "10", ".5").
std::string ImportoCompatto(Currency importo);
// Doubles each apostrophe of a text placed between apostrophes.
std::string RaddoppiaApici(std::string_view testo);
// "ddmmyy": nothing when the day, the month or the year cannot be written so.
std::optional<std::string> DataBreve(const DateTime& data);
// "yyyymmddhhmmss", the stamp of an archived command or error file: nothing when a part
// does not fit its digits.
std::optional<std::string> TimbroArchivio(const DateTime& istante);
// "0000": nothing for a number outside 0..9999, which the four digits cannot hold.
std::optional<std::string> QuattroCifre(std::int32_t numero);
// The reference of an earlier document: its closure number and its own number, four digits
// each. Nothing when either does not fit: the eight digits would name another document.
std::optional<std::string> RiferimentoDocumento(std::int32_t chiusura, std::int32_t numero);
// A text the register's lines can carry: no CR or LF (a line break would start a command).
bool rigaSingola(std::string_view testo);
// The one way a client's text enters a command: what goes between the apostrophes of its
// value, each apostrophe doubled. Nothing when the text holds a control byte (0x00-0x1F,
// 0x7F): a line break would start a command of its own, and the rest are no text the
// register prints. The operation then answers 310 and adds nothing.
std::optional<std::string> quotedText(std::string_view testo);
// A printed text with each control byte turned into a blank, as the cleaning levels above 0
// already do.
std::string blankControls(std::string_view testo);
// The lines of a text (its last CR LF gives no extra line), CR LF removed; for answers.
std::string senzaRitorni(std::string_view testo);

// The sale row of a department ("vend rep= 1, pre=2.50, qty=2, des='ACQUA'"), the
// description already quoted. Nothing for a department below 1 or a quantity that its field
// cannot hold.
std::optional<std::string> RigaVendita(std::int16_t reparto, Currency prezzo, float qta,
                                       const std::string& descrizione);
// The row's value discount or surcharge ("" for 0).
std::string ScontoValoreRiga(Currency scontoValore);
// The row's percentage discount or surcharge ("" for 0); `conDescrizione` adds the label
// the web service prints ("Sconto"/"Magg."). Nothing for a percentage above 100.
std::optional<std::string> ScontoPercentualeRiga(float sconto, bool conDescrizione);
// The subtotal line; nothing when its percentage is above 100.
std::optional<std::string> RigaSubtotale(Currency scontoValore, float sconto);
std::string RigaDisplay(const std::string& m1, const std::string& m2, std::int16_t d);
// The barcode command for a type, "" when the type has none.
std::string ComandoBarcode(const std::string& tipo, bool barcode100, std::int16_t altezza);
std::string RigaBarcode(const std::string& prefisso, const std::string& barcode, const std::string& comando,
                        bool inChiaro);
// The header programming text for already cleaned lines.
std::string ComandiIntestazione(const std::string& righe);
// "INFO CODICE=<codice>, FILE='<path>'".
std::string RigaInfo(int codice, const std::string& path);
// The payment line of the command-file driver ("CHIUS T= 1,IMP=10.00"), by the tender
// numbers of its TOTALIZZATORI.
std::string RigaPagamento(Currency importo, const std::string& totType, std::int16_t totNum,
                          const TenderNumbers& tot, bool creditoFull);
// The payment line of the web service and of the stream ("chius t= 1,imp=10.00").
std::string RigaPagamentoMinuscola(Currency importo, const std::string& totType, std::int16_t totNum,
                                   const TenderNumbers& tot);
}  // namespace q2::ditroncmd

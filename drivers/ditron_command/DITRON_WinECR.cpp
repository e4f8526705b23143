/*
 * Drives model 31 through a command file written by the link, which can also bring back the text
 * of an export. Receipts gather lines in record_, and two context flags, for a return in progress
 * and a void carried out, decide how the receipt is closed. A void is the longest path: it exports
 * the VAT table, the departments and the day's journal, joins the first two, finds the document in
 * the third, and then sends the void line by line. The parsers must run in that order, because
 * each relies on the table the earlier ones built.
 */
#include "drivers/ditron_command/DITRON_WinECR.h"

#include <vector>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/state_files.h"
#include "facade/mouse_pointer.h"
#include "facade/wait_window.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace q2 {

using namespace ditroncmd;

namespace {

constexpr std::int32_t kModello = 31;
const char* const kSezione = " 31";

ProfiloDitron profilo() {
    ProfiloDitron p;
    p.modello = kModello;
    // Nine different numbers, one for each state in turn, with none shared.
    p.numeroStato = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    p.annulloConClear = false;
    p.righeInResoAltro = true;
    return p;
}

// Splits a text at every occurrence of `sep`.
std::vector<std::string> campi(const std::string& text, const std::string& sep) {
    // Returns at least one field, even for an empty text. A text ending in the separator gives a
    // last empty field, which is why the readers of the VAT and department exports skip empty
    // lines.
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + sep.size();
    }
}

// The part of a field from its `n`th character (1-based), "" past its end.
std::string da(const std::string& field, std::size_t n, std::size_t len = std::string::npos) {
    // The bound check keeps substr from throwing on a short field: from character 9, "ABCDEFGHIJ"
    // gives "IJ" and "ABC" gives "".
    return n - 1 < field.size() ? field.substr(n - 1, len) : std::string();
}

// The wait window of a void: its own heading and explanation, the closure's warning.
const WaitWindowTexts& attesaAnnullo() {
    // Built once, at the first call, and shared by later voids; the reference returned stays
    // valid.
    static const WaitWindowTexts texts{
        "Attesa annullamento documento",
        "Con questo Registratore Telematico l'operazione potrebbe richiedere molti secondi",
        chiusuraFiscaleTexts().label3,
    };
    return texts;
}

// Called when an export lacks the fields a parser needs. The exception leaves the void before any
// of its own lines has been sent, as parsing comes first.
[[noreturn]] void esportazioneIllegibile() { throw RunError(errnum::SubscriptOutOfRange, "Subscript out of range"); }

// One VAT entry joined from two exports: leggiIva fills the code and the rate, leggiReparti the
// department. A department of 0 means that none has been matched yet.
struct VoceIva {
    std::int32_t Codice = 0;
    std::string Aliquota;
    std::int32_t Reparto = 0;
};

// One sale line of the document to void, ready to go out as a VEND command. Descrizione already
// has its apostrophes doubled and must not be doubled again.
struct RigaDocumento {
    std::string Descrizione;
    std::int32_t Reparto = 0;
    Currency Importo;
};

// Takes the code from the ninth character of the first field and the rate from the seventh of the
// second. The rate stays text here and is turned into a number when a sale line is matched. Rows
// keep the order of the export, which later decides between equal rates.
std::vector<VoceIva> leggiIva(const std::string& testo) {
    std::vector<VoceIva> tabella;
    for (const std::string& riga : campi(testo, kCrLf)) {
        if (riga.empty()) continue;
        const auto f = campi(riga, ",");
        if (f.size() < 2) esportazioneIllegibile();
        tabella.push_back({fieldInt32(da(f[0], 9)), da(f[1], 7), 0});
    }
    return tabella;
}

// Gives each department to the first entry with its VAT code that has none yet. If departments 2
// and 5 both carry code 1 and the table has one such entry, 2 stays and 5 is passed over. The
// table must come from leggiIva first: with an empty one, any department line throws.
void leggiReparti(const std::string& testo, std::vector<VoceIva>& tabella) {
    for (const std::string& riga : campi(testo, kCrLf)) {
        if (riga.empty()) continue;
        const auto f = campi(riga, ",");
        if (f.size() < 5 || tabella.empty()) esportazioneIllegibile();
        const std::int32_t reparto = fieldInt32(da(f[0], 9));
        const std::int32_t codiceIva = toInt32(leadingNumber(da(f[4], 6)));
        for (VoceIva& v : tabella) {
            if (v.Reparto == 0 && v.Codice == codiceIva) {
                v.Reparto = reparto;
                break;
            }
        }
    }
}

// The sale lines of the wanted document in the day's journal; false when it is not there.
bool leggiGiornale(const std::string& testo, const std::vector<VoceIva>& tabella, std::int16_t numChiusura,
                   std::int16_t numSco, std::vector<RigaDocumento>& righe) {
    // The number of a document stands after its sale lines, so lines are gathered before it is
    // known whether they are wanted. The heading of the next document throws them away, and a
    // matching number line ends the search with them in righe.
    bool dentro = false;
    std::size_t contatore = 0;
    for (const std::string& riga : campi(testo, kCrLf)) {
        const auto f = campi(riga, "\x1b|");
        if (f.size() >= 3 && da(f[2], 3, 21) == "DOCUMENTO COMMERCIALE") {
            // Leaves one blank row, which the first sale line overwrites because the counter
            // restarts at 0.
            righe.assign(1, RigaDocumento{});
            contatore = 0;
            dentro = true;
        }
        // In "  DOCUMENTO N. 0012-0034" characters 16 to 19 give closure 12 and characters 21 to
        // 24 give document 34. Both must match, as numbers and not as text.
        if (f.size() >= 3 && da(f[2], 3, 12) == "DOCUMENTO N." && dentro &&
            leadingNumber(da(f[2], 16, 4)) == numChiusura && leadingNumber(da(f[2], 21, 4)) == numSco)
            return true;
        if (f.size() == 6 && dentro) {
            const std::string& campo = f[5];
            // The amount is taken from the last ten characters of the field, or from the whole
            // field when it is shorter.
            std::string testoImporto = campo.size() > 10 ? campo.substr(campo.size() - 10) : campo;
            std::string numero;
            // Turns Italian notation into a form with a decimal point: "1.234,50" becomes
            // "1234.50".
            for (char c : testoImporto)
                if (c != '.') numero += c == ',' ? '.' : c;
            const double importo = leadingNumber(numero);
            // Written as a negated test so that zero, negative and NaN amounts are all skipped. It
            // comes before the length check, so a six-field line without an amount does not make
            // the export unreadable.
            if (!(importo > 0)) continue;
            // Without this check a field under twelve characters would make size() - 12 wrap round
            // to a huge length.
            if (campo.size() < 12 || tabella.empty()) esportazioneIllegibile();
            // The rate lies between the first character and the last eleven: in a field of 16
            // characters it is characters 2 to 5.
            const double aliquota = leadingNumber(campo.substr(1, campo.size() - 12));
            RigaDocumento r;
            r.Descrizione = RaddoppiaApici(da(f[3], 3));
            r.Importo = Currency::fromDouble(importo);
            // The first entry with the same rate wins, even if a later one has it too. With no
            // match the department stays 0.
            for (const VoceIva& v : tabella) {
                if (leadingNumber(v.Aliquota) == aliquota) {
                    r.Reparto = v.Reparto;
                    break;
                }
            }
            // Grows the list by one row when the counter has reached its end; the first line of a
            // document reuses the blank row instead.
            if (contatore >= righe.size()) righe.resize(contatore + 1);
            righe[contatore++] = r;
        }
    }
    // The journal ended without the wanted number. Lines of the last document may still be in
    // righe, so the caller must not use them.
    return false;
}

}  // namespace

DITRON_WinECR::DITRON_WinECR(Context& ctx)
    : DitronCommandDriver(ctx, profilo()),
      link_(ctx, LeggiIni("FILEDITRON", files::join(ctx.programDir, "disco.txt"), ctx.iniPath(), kSezione), kModello) {
    const std::string ini = iniPath();
    link_.TimeoutDitron = valoreArrotondato(LeggiIni("DITRONTIMEOUT", "30", ini, kSezione));
    LeggiImpostazioniComuni(kSezione);
    LeggiTotalizzatori(ctx, kModello, "CONTANTE:1|ASSEGNI:3|BANCOMAT:5|CARTE:5|NONPAGATO:2|CM:2|CS:11|CF:13|SN:12|TK:14|SP:30|BM:4");
    link_.TimeoutDownload = std::max<std::int16_t>(1, valoreArrotondato(LeggiIni("DOWNLOAD_TIMEOUT", "5", ini, kSezione)));
    // Held to at least 10: a setting of 5 gives 10, and 120 stays 120.
    TimeoutChiusure = std::max<std::int16_t>(10, valoreArrotondato(LeggiIni("TIMEOUT_CHIUSURE", "120", ini, kSezione)));
    InviaChiusure = leadingNumber(LeggiIni("INVIA_CHIUSURE", "1", ini, kSezione)) == 1;
    ModoChiusuraFiscale = modoChiusura(LeggiIni("FISCCLOSEMODE", "CLOSEANDSEND", ini, kSezione));
    CreditoFull = leadingNumber(LeggiIni("CREDITOFULL", "1", ini, kSezione)) == 1;
    // Comes after the link's timeouts have been set, so the call finds the configured values in
    // place.
    link_.VerificaScontrinoPendente(false);
}

std::string DITRON_WinECR::CartellaGiornale() const {
    return files::join(files::join(ctx_.programDir, "ProgramData"), kExecutableApp);
}

// An empty answer name is passed on as an empty path; joining it would hand the link the program
// folder itself.
std::int32_t DITRON_WinECR::Invia(std::int16_t Timeout, const std::string& NomeRisposta, std::string& Risposta) {
    return link_.ScriviFileComandi(record_, Timeout,
                                   NomeRisposta.empty() ? "" : files::join(cartellaProgramma(), NomeRisposta), Risposta);
}

std::int32_t DITRON_WinECR::InviaAperturaScontrinoLotteria(std::int32_t&, std::string& CodiceLotteria) {
    return ApriScontrino(CodiceLotteria);
}

std::int32_t DITRON_WinECR::InviaRigaOmaggio() { return RigaSulReparto(UltimoImporto, ",DES='OMAGGIO', OMAGGIO"); }

std::int32_t DITRON_WinECR::BuonoMonouso(Currency Importo) {
    return RigaSulReparto(Importo, ",DES='BUONO MONOUSO', BUOMON");
}

std::int32_t DITRON_WinECR::StornoAcconto(Currency Importo) {
    return RigaSulReparto(Importo, ",DES='STORNO ACCONTO', STOACC");
}

std::int32_t DITRON_WinECR::ScontoPagare(Currency Importo) {
    // InviaTotale takes its number by reference, so it needs a variable. Whatever it writes there
    // or into Importo ends with this call.
    std::int16_t num = 30;
    return InviaTotale(Importo, "", num);
}

std::int32_t DITRON_WinECR::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    // After a void or during a return the close sends "CHIUS" alone.
    if (ctx_.fResoInCorso || ctx_.fAnnulloEseguito) return 0;
    record_.RigheChiusura += RigaPagamento(Importo, TotType, TotNum, ctx_.tot, CreditoFull);
    return 0;
}

std::int32_t DITRON_WinECR::InviaChiusuraScontrino(std::int32_t) {
    // Replaces any lines gathered so far. The flags are read here before they are cleared, and
    // cleared before the base class closes the receipt, so they do not carry over to the next
    // receipt even if that close fails.
    if (ctx_.fAnnulloEseguito || ctx_.fResoInCorso) record_.RigheChiusura = "CHIUS" + std::string(kCrLf);
    ctx_.fAnnulloEseguito = false;
    ctx_.fResoInCorso = false;
    return DitronCommandDriver::InviaChiusuraScontrino(0);
}

std::string DITRON_WinECR::GetSerialNo() {
    std::string risposta;
    const std::int32_t rc =
        Domanda(Tipo::Matricola, RigaInfo(1, files::join(cartellaProgramma(), "MATRICOLA.TXT")), "MATRICOLA.TXT",
                risposta);
    if (rc == 0) {
        // The member keeps the answer without line ends and outer blanks, while the caller gets
        // the text as it came. When the question fails, the serial number comes from the settings
        // instead.
        MatricolaECR = trim(senzaRitorni(risposta));
        return risposta;
    }
    return MatricolaDaIni(kModello, false);
}

std::int32_t DITRON_WinECR::AnnullaDocumentoLotteria(const DateTime& DataSco, std::int16_t NumSco,
                                                     std::int16_t NumChiusura, Currency Importo,
                                                     const std::string& LocMatricola, const std::string&) {
    return AnnullaDocumento(DataSco, NumSco, NumChiusura, Importo, LocMatricola);
}

std::int32_t DITRON_WinECR::InviaAnnullo(const std::string& comandi, const std::string& esportazione,
                                         std::string& contenuto) {
    // Starts from a clean record at every call, so each command of a void goes out alone and does
    // not repeat the one before. It calls the link directly because the export path is already
    // complete, whereas Invia would join it to the program folder.
    record_.Clean();
    record_.Stato = Tipo::Annullo;
    record_.Comandi = comandi;
    return link_.ScriviFileComandi(record_, -1, esportazione, contenuto);
}

std::int32_t DITRON_WinECR::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                             Currency, const std::string& LocMatricola) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::optional<std::string> riferimento = RiferimentoDocumento(NumChiusura, NumSco);
    const std::optional<std::string> dataSco = DataBreve(DataSco);
    // Bad values are refused before the wait window opens or the operator is asked for anything.
    if (!riferimento || !dataSco || !quotedText(LocMatricola)) return codice::ValoriNonValidi;
    // The exports and the void's lines take many seconds on an RT register: the hourglass and
    // the wait window stay up until the void ends, however it ends.
    BusyPointer busy(ctx_);
    // Closed by its destructor, so every return below and any exception from the parsers also
    // takes the window down.
    WaitWindowShown shown(waitWindow(), attesaAnnullo());
    // The serial number must be known before the comparison below and before it is written into
    // the void's own lines.
    ChiediMatricolaSeIgnota();
    // The void is looked up in this register's journal and names this register: a document
    // of another register would void this one's document with the same numbers.
    if (!LocMatricola.empty() && LocMatricola != MatricolaECR) return codice::NonSupportato;
    record_.Clean();

    const std::string cartella = CartellaGiornale();
    // The folder is made first because the register's exports are written into it.
    files::makeFolders(cartella);
    const std::string iva = files::join(cartella, "iva.txt");
    const std::string reparti = files::join(cartella, "REPARTI.txt");
    const std::string scontrini = files::join(cartella, "scontrini.txt");
    const std::string& data = *dataSco;
    std::string testoIva, testoReparti, testoGiornale;
    // The three exports form a chain: each later one is asked for only while rc is still 0, and
    // the first failure is what the caller gets. The same path goes into the command and to the
    // link, which returns the text. Apostrophes are doubled in the command's copy alone.
    std::int32_t rc = InviaAnnullo("LEGGI NF=3,FILE='" + RaddoppiaApici(iva) + "'" + kCrLf, iva, testoIva);
    if (rc == 0)
        rc = InviaAnnullo("LEGGI NF=1,FILE='" + RaddoppiaApici(reparti) + "'" + kCrLf, reparti, testoReparti);
    // The same date is given as start and end, which limits the journal to the day of the
    // document.
    if (rc == 0)
        rc = InviaAnnullo("DGFE DATAI=" + data + ",DATAF=" + data + ",file='" + RaddoppiaApici(scontrini) + "'" + kCrLf,
                          scontrini, testoGiornale);
    if (rc != 0) return rc;

    std::vector<VoceIva> tabella = leggiIva(testoIva);
    // Adds departments to the rows that leggiIva has just made, and must finish before the journal
    // is read, as sale lines copy their department from this table.
    leggiReparti(testoReparti, tabella);
    std::vector<RigaDocumento> righe;
    // A document that is not in that day's journal ends the void here, with only the exports sent.
    if (!leggiGiornale(testoGiornale, tabella, NumChiusura, NumSco, righe)) return codice::ErroreGenerico;

    // Serial number, reference and date identify the document; the sale lines follow in journal
    // order and CHIUS ends the sequence.
    std::vector<std::string> linee = {
        "CLEAR", "INP TERM=188", "INP TERM=145", "INP ALFA='" + RaddoppiaApici(MatricolaECR) + "', TERM=145",
        "INP ALFA=" + *riferimento + ", TERM=145",
        "INP NUM=" + data + ", TERM=145", "CLEAR"};
    for (const RigaDocumento& r : righe)
        linee.push_back("VEND REP=" + std::to_string(r.Reparto) + " , PRE=" + ImportoCompatto(r.Importo) +
                        " , DES='" + r.Descrizione + "'");
    linee.push_back("CHIUS");
    // Every line is a separate send, and the first failure stops the rest. The lines before it
    // have already gone out and are not taken back here.
    for (const std::string& linea : linee) {
        std::string nessuna;
        rc = InviaAnnullo(linea, "", nessuna);
        if (rc != 0) return rc;
    }
    return 0;
}

std::int32_t DITRON_WinECR::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                     std::int16_t NumChiusura, const std::string& LocMatricola) {
    if (!ctx_.fModoRT) return codice::NonSupportato;
    const std::optional<std::string> riferimento = RiferimentoDocumento(NumChiusura, NumSco);
    const std::optional<std::string> dataSco = DataBreve(DataSco);
    if (!riferimento || !dataSco || !quotedText(LocMatricola)) return codice::ValoriNonValidi;
    ChiediMatricolaSeIgnota();
    record_.Clean();
    // Set once all the checks have passed. From here InviaTotale adds no payments, and
    // InviaChiusuraScontrino sends CHIUS alone and clears the flag.
    ctx_.fResoInCorso = true;
    // An empty serial number counts as this register's own, as does an equal one; any different
    // one makes the return ResoAltro.
    const bool altro = !LocMatricola.empty() && LocMatricola != MatricolaECR;
    // Dereferencing is valid because quotedText was already checked for this same text above.
    const std::string matricola = altro ? *quotedText(LocMatricola) : RaddoppiaApici(MatricolaECR);
    record_.Stato = altro ? Tipo::ResoAltro : Tipo::ResoProprio;
    const std::string nl = kCrLf;
    record_.Comandi = nl + "INP TERM=180" + nl + "INP TERM=145" + nl + "INP ALFA='" + matricola +
                      "', TERM=145" + nl + (altro ? "INP ALFA = " : "INP ALFA=") + *riferimento +
                      ", TERM=145" + nl + "INP NUM=" + *dataSco + ", TERM=145" + nl +
                      "CLEAR" + nl;
    // The commands stay in record_ and nothing has been sent, so 0 does not mean that the register
    // accepted the return.
    return 0;
}

}  // namespace q2

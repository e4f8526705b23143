#include "core/executor.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/quilmera_api.h"
#include "core/receipt_check.h"
#include "core/result_codes.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/operator_ui.h"

namespace q2 {
namespace {

constexpr std::size_t kSlot = 100;
using Totali = std::array<Totale, kSlot>;

constexpr char kParagrafo = '\xA7';  // "§" in CP1252
constexpr std::size_t kLunghezzaCodiceLotteria = 8;

// Payment codes a driver's order may hold, and the payment types of the receipt file
// that name them.
const char* const kCodici[] = {"C", "A", "B", "R", "N", "CM", "CS", "CF", "SN", "TR"};
struct TipoPagamento {
    const char* tipo;
    const char* codice;
};
const TipoPagamento kTipi[] = {
    {"CONTANTE", "C"}, {"ASSEGNI", "A"}, {"CARTACREDITO", "R"}, {"BANCOMAT", "B"}, {"CREDITO", "N"},
    {"CM", "CM"},      {"CS", "CS"},     {"CF", "CF"},          {"SN", "SN"},      {"TR", "TR"},
};

const char* const kTotaleNonPrevisto = "Riga Totale non valida (totalizzatore non previsto)";
const char* const kTotaleRifiutato = "Riga Totale non eseguita";

// A field the line does not have is an error of the line, as a missing array element is.
const std::string& campo(const std::vector<std::string>& campi, std::size_t i) {
    if (i >= campi.size()) throw RunError(errnum::SubscriptOutOfRange, "Subscript out of range");
    return campi[i];
}

// The text from position `da` (0-based) on; "" past the end.
std::string da(const std::string& testo, std::size_t da) { return da < testo.size() ? testo.substr(da) : ""; }

// A line as a message names it, after the message.
std::string nome(const std::string& riga) { return " '" + riga + "'"; }

// The payment lines that filled a slot, as the client wrote them, for the log.
std::string righeDi(const Totale& t) {
    std::string out;
    for (const std::string& r : t.righe) out += nome(r);
    return out;
}

Currency importo(const std::string& testo) { return Currency::fromDouble(leadingNumber(testo)); }

// A discount field of a sale or subtotal line: "n%" is a percentage, "n" an amount.
// The file writes a discount as a negative figure, the facade wants it positive.
void leggiSconto(const std::string& testo, Currency& scontoValore, float& sconto) {
    std::size_t p = testo.find('%');
    if (p != std::string::npos) {
        sconto = 0.0f - static_cast<float>(leadingNumber(testo.substr(0, p)));
        scontoValore = Currency{};
    } else {
        scontoValore = -importo(testo);
        sconto = 0.0f;
    }
}

// How a line ended: with a result code to evaluate, straight on, or with the receipt failed.
struct Esecuzione {
    enum class Tipo { Codice, Diritto, Fallita } tipo = Tipo::Diritto;
    std::int32_t codice = 0;

    static Esecuzione risultato(std::int32_t c) { return {Tipo::Codice, c}; }
    static Esecuzione diritto() { return {Tipo::Diritto, 0}; }
    static Esecuzione fallita() { return {Tipo::Fallita, 0}; }
};

class Esecutore {
public:
    explicit Esecutore(Context& ctx) : ctx_(ctx), reg_(*ctx.reg) {}

    bool esegui();

private:
    bool preparaTotali();
    Esecuzione eseguiRiga(const std::string& riga, const std::optional<std::vector<std::string>>& blocco);

    Esecuzione annullo(const std::string& riga);
    Esecuzione reso(const std::string& riga);
    Esecuzione apertura(const std::string& riga);
    Esecuzione giornale(const std::string& riga);
    Esecuzione vendita(const std::string& riga);
    Esecuzione subtotale(const std::string& riga);
    Esecuzione pagamento(const std::string& riga);
    Esecuzione chiusura();
    Esecuzione pagamentoRifiutato(const Totale& t, const std::string& motivo);
    Esecuzione interrogazione(const std::string& riga);
    void scartata(const std::string& riga);
    Esecuzione saltaResto();
    bool cambiaIlFiscale(const std::string& riga) const;
    void nonConfermata(const std::string& messaggio);
    // Before each line's and payment's command: nothing is known of what it will send.
    void nuovoComando();

    Context& ctx_;
    QuilmeraApi& reg_;
    Totali totali_;
    // The last sale line the register took: a register may hold its row back and send it
    // ahead of the next operation, which then reports that row's failure.
    std::string rigaTrattenuta_;
    // The first line of the fiscal record that the operator let go on unconfirmed.
    std::optional<std::string> nonConfermata_;
};

bool Esecutore::preparaTotali() {
    OrdineTotali ordine = reg_.GetOrdineTotali();
    if (!ordine) {
        ctx_.MsgRisultato = "Errore interno della classe [array]: CONTATTARE ASSISTENZA";
        MostraErrore(ctx_, nullptr, "ERRORE SCONOSCIUTO!", false);
        return false;
    }
    for (std::size_t i = 0; i < kSlot; ++i) {
        Totale& t = totali_[i];
        t = Totale{};
        if (i >= ordine->size()) continue;
        const std::string& elemento = (*ordine)[i];
        double numero = leadingNumber(elemento);
        if (numero >= 1 && numero <= 79) {
            t.Numero = toInt16(numero);
        } else if (std::find_if(std::begin(kCodici), std::end(kCodici),
                                [&](const char* c) { return elemento == c; }) != std::end(kCodici)) {
            t.Codice = elemento;
        }
    }
    return true;
}

bool Esecutore::esegui() {
    ctx_.MsgRisultato.clear();
    if (!preparaTotali()) return false;
    ctx_.ImpostaStato("invio file scontrino...");
    ctx_.scontrino.rewind();

    while (!ctx_.scontrino.eof()) {
        const std::string riga = trim(ctx_.scontrino.readLine());
        const char tipo = riga.empty() ? '\0' : riga[0];

        // Every line after a block line belongs to the block; they are gathered once, so a
        // repeat sends the same block again and never runs a data line as a command.
        std::optional<std::vector<std::string>> blocco;
        if (tipo == '&' || tipo == '$' || tipo == 'I') {
            blocco.emplace();
            while (!ctx_.scontrino.eof()) {
                if (blocco->size() >= 32767) throw RunError(errnum::Overflow, "Overflow");
                blocco->push_back(trim(ctx_.scontrino.readLine()));
            }
        }

        for (;;) {
            nuovoComando();
            Esecuzione e = eseguiRiga(riga, blocco);
            if (e.tipo == Esecuzione::Tipo::Fallita) return false;
            if (e.tipo == Esecuzione::Tipo::Diritto) break;
            // A sale row the register was sent only with this line failed: the result is that
            // row's, and so is the name in the log.
            const bool trattenuta = ctx_.fRigaTrattenutaFallita && !rigaTrattenuta_.empty();
            const std::string fallita = trattenuta ? rigaTrattenuta_ : riga;
            const bool fiscale = cambiaIlFiscale(fallita);
            const Esito esito = ValutaRiga(ctx_, e.codice, fiscale, nome(fallita));
            if (esito == Esito::Fallisci) return false;
            if (esito == Esito::Ripeti) {
                // A repeat sends this line again, never the held row, which stays unconfirmed.
                if (trattenuta && fiscale) {
                    AnnotaRiga(ctx_, "Riga non confermata dal registratore", nome(fallita));
                    nonConfermata(ctx_.MsgRisultato);
                }
                continue;
            }
            // The operator let a line of the fiscal record go on; a switch the installer set
            // passes its codes over as done.
            if (esito == Esito::Prosegui && fiscale && e.codice != codice::Fatto) {
                AnnotaRiga(ctx_, "Riga non confermata dal registratore", nome(fallita));
                nonConfermata(ctx_.MsgRisultato);
            }
            // A sale line the register took may be held back and sent with the next operation.
            if (tipo == 'R' && e.codice == codice::Fatto) rigaTrattenuta_ = riga;
            break;
        }
    }
    // The operator let a line of the fiscal record go on unconfirmed: the receipt may be
    // complete on the register, yet nothing says so.
    if (nonConfermata_) {
        ctx_.MsgRisultato = *nonConfermata_;
        return false;
    }
    return true;
}

// The lines whose outcome changes what the customer pays or gets, or the fiscal record:
// these are done only when the register confirmed them. A non-fiscal document records
// nothing: its opening, lines and close may be passed over as any text.
bool Esecutore::cambiaIlFiscale(const std::string& riga) const {
    const char tipo = riga.empty() ? '\0' : riga[0];
    if (ctx_.fScontrinoNF && (tipo == 'N' || tipo == 'R' || tipo == 'S' || tipo == '-')) return false;
    switch (tipo) {
        case '*':
        case '/':
        case 'N':
        case 'R':
        case 'P':
        case 'O':
        case 'Q':
        case 'U':
        case 'V':
        case '-':
        case 'C': return true;
        case 'S': {
            // A plain subtotal only prints; one with a discount or surcharge changes the total.
            auto f = Split2(riga);
            return f.size() >= 2 && leadingNumber(f[1]) != 0;
        }
        default: return false;
    }
}

void Esecutore::nuovoComando() {
    ctx_.delivery.reset();
    ctx_.fRigaTrattenutaFallita = false;
}

void Esecutore::nonConfermata(const std::string& messaggio) {
    if (!nonConfermata_) nonConfermata_ = messaggio;
}

Esecuzione Esecutore::eseguiRiga(const std::string& riga,
                                 const std::optional<std::vector<std::string>>& blocco) {
    const char tipo = riga.empty() ? '\0' : riga[0];
    auto campi = [&] { return Split2(riga); };

    switch (tipo) {
        case '*': return annullo(riga);
        case kParagrafo: {
            auto f = campi();
            std::int16_t d = fieldInt16(campo(f, 1));
            const std::string& m1 = campo(f, 2);
            std::string m2 = f.size() == 4 ? f[3] : "";
            return Esecuzione::risultato(reg_.Display(m1, m2, d));
        }
        case '@': return giornale(riga);
        case '&':
        case '$':
        case 'I':
            if (blocco->empty()) return Esecuzione::diritto();
            if (tipo == '&') return Esecuzione::risultato(reg_.InviaCourtesy(*blocco));
            if (tipo == '$') return Esecuzione::risultato(reg_.ImpostaReparti(*blocco));
            return Esecuzione::risultato(reg_.InviaIntestazione(*blocco));
        case '!': return Esecuzione::risultato(reg_.InviaConferma());
        case 'Y': return Esecuzione::risultato(reg_.ClearDisplay());
        case 'X': return Esecuzione::risultato(reg_.InviaAperturaCassetto());
        case 'A': return Esecuzione::risultato(reg_.InviaGiornaleIVA());
        case 'C': return Esecuzione::risultato(reg_.InviaChiusuraFiscale());
        case 'M': return Esecuzione::risultato(reg_.InviaRapportoTotali());
        case 'D': return Esecuzione::risultato(reg_.InviaTesto(campo(campi(), 1)));
        case 'B': {
            auto f = campi();
            const std::string& tipoBarcode = campo(f, 1);
            std::int16_t altezza = toInt16(leadingNumber(campo(f, 2)));
            bool inChiaro = campo(f, 3) == "1";
            return Esecuzione::risultato(reg_.InviaBarcodeEx(tipoBarcode, altezza, inChiaro, campo(f, 4)));
        }
        case 'P':
            // During a return on an RT register the customer's code travels with the return itself.
            if (ctx_.fResoInCorso && ctx_.fModoRT) return Esecuzione::diritto();
            return Esecuzione::risultato(reg_.InviaCodiceFiscale(campo(campi(), 1)));
        case '/': return reso(riga);
        case 'N': return apertura(riga);
        case '^': return Esecuzione::risultato(reg_.InviaVarCourtesy(da(riga, 2)));
        case 'O': return Esecuzione::risultato(reg_.InviaRigaOmaggio());
        case 'Q': return Esecuzione::risultato(reg_.ScontoPagare(importo(campo(campi(), 1))));
        case 'U': return Esecuzione::risultato(reg_.BuonoMonouso(importo(campo(campi(), 1))));
        case 'V': return Esecuzione::risultato(reg_.StornoAcconto(importo(campo(campi(), 1))));
        case '-': return chiusura();
        case 'R': return vendita(riga);
        case 'S': return subtotale(riga);
        case 'T': return pagamento(riga);
        case '2': return Esecuzione::risultato(reg_.RistampaScontrino(DateTime::zero(), 0));
        case '?': return interrogazione(riga);
        default: scartata(riga); return Esecuzione::diritto();
    }
}

Esecuzione Esecutore::saltaResto() {
    while (!ctx_.scontrino.eof()) ctx_.scontrino.readLine();
    return Esecuzione::risultato(0);
}

Esecuzione Esecutore::annullo(const std::string& riga) {
    ctx_.fAnnulloEseguito = false;
    ctx_.fScontrinoNF = false;
    if (!ctx_.fModoRT) return Esecuzione::risultato(codice::NonSupportato);

    auto f = Split2(riga);
    const DateTime data = fieldDate(campo(f, 1));
    std::int32_t codice = 0;
    switch (f.size()) {
        case 3: codice = reg_.AnnullaDocumentoSpeciale(data, f[2], ""); break;
        case 4:
            if (f[3].size() >= 8) {
                codice = reg_.AnnullaDocumentoSpeciale(data, f[2], f[3]);
                break;
            }
            [[fallthrough]];
        case 5:
        case 6:
        case 7: {
            std::int16_t numSco = fieldInt16(f[2]);
            std::int16_t numChiusura = fieldInt16(f[3]);
            Currency amount{};
            std::string matricola, lotteria;
            if (f.size() == 5) amount = fieldCurrency(f[4]);
            if (f.size() >= 6) {
                if (!f[4].empty()) amount = fieldCurrency(f[4]);
                matricola = f[5];
            }
            if (f.size() == 7) lotteria = f[6];
            codice = reg_.AnnullaDocumento(data, numSco, numChiusura, amount, matricola, lotteria);
            if (codice == 0 && f.size() >= 6) ctx_.fAnnulloEseguito = true;
            break;
        }
        default: return Esecuzione::risultato(codice::Protocollo);
    }
    // The register closed its own document: nothing of the file is left to do.
    if (codice == codice::AnnulloProprio) return saltaResto();
    return Esecuzione::risultato(codice);
}

Esecuzione Esecutore::reso(const std::string& riga) {
    ctx_.fScontrinoNF = false;
    if (!ctx_.fModoRT) return Esecuzione::risultato(codice::NonSupportato);

    auto f = Split2(riga);
    const DateTime data = fieldDate(campo(f, 1));
    const std::size_t n = f.size();
    if (n <= 3 || (n == 4 && f[3].size() > 7)) {
        const std::string& valore = campo(f, 2);
        std::string lotteria = n == 4 ? f[3] : "";
        return Esecuzione::risultato(reg_.InviaAperturaPraticaResoSpeciale(data, valore, lotteria));
    }
    std::int16_t numSco = fieldInt16(f[2]);
    std::int16_t numChiusura = fieldInt16(f[3]);
    std::string matricola = n >= 5 ? f[4] : "";
    std::string lotteria = n >= 6 ? f[5] : "";
    return Esecuzione::risultato(reg_.InviaAperturaPraticaReso(data, numSco, numChiusura, matricola, lotteria));
}

Esecuzione Esecutore::apertura(const std::string& riga) {
    ctx_.fResoInCorso = false;
    ctx_.fAnnulloEseguito = false;
    std::int32_t numero = 0;
    if (riga.find('-') != std::string::npos) {
        ctx_.fScontrinoNF = true;
        return Esecuzione::risultato(reg_.InviaAperturaScontrinoNF(numero));
    }
    ctx_.fScontrinoNF = false;
    auto f = Split2(riga);
    if (f.size() >= 3) {
        // A lottery code is eight characters: a longer one is refused, never cut into
        // another customer's code.
        const std::string codice = trim(f[2]);
        if (codice.size() > kLunghezzaCodiceLotteria) return Esecuzione::risultato(codice::ValoriNonValidi);
        ctx_.CodiceLotteriaScontrino = codice;
    }
    return Esecuzione::risultato(reg_.InviaAperturaScontrino(numero, ctx_.CodiceLotteriaScontrino));
}

Esecuzione Esecutore::giornale(const std::string& riga) {
    // Split at every comma: a journal line has no quoted fields.
    std::vector<std::string> f;
    for (std::size_t inizio = 0;;) {
        std::size_t virgola = riga.find(',', inizio);
        f.push_back(riga.substr(inizio, virgola - inizio));
        if (virgola == std::string::npos) break;
        inizio = virgola + 1;
    }
    auto numero = [&](std::size_t i) { return toInt32(leadingNumber(campo(f, i))); };

    // A journal request the register cannot understand is refused as invalid values,
    // whatever went wrong, rather than failing the receipt.
    try {
        const std::int32_t tipo = numero(1);
        const DateTime adesso = ctx_.clock.now();
        switch (tipo) {
            case 0:
            case 1: return Esecuzione::risultato(reg_.StampaDGFE(tipo, adesso, adesso, 0, 0));
            case 2:
            case 6: {
                DateTime inizio = fieldDateTime(campo(f, 2));
                DateTime fine = fieldDateTime(campo(f, 3));
                return Esecuzione::risultato(reg_.StampaDGFE(tipo, inizio, fine, 0, 0));
            }
            case 3:
            case 5: {
                std::int32_t primo = numero(2);
                std::int32_t ultimo = numero(3);
                return Esecuzione::risultato(reg_.StampaDGFE(tipo, adesso, adesso, primo, ultimo));
            }
            case 4: {
                DateTime inizio = fieldDateTime(campo(f, 2));
                DateTime fine = fieldDateTime(campo(f, 3));
                std::int32_t primo = numero(4);
                std::int32_t ultimo = numero(5);
                return Esecuzione::risultato(reg_.StampaDGFE(tipo, inizio, fine, primo, ultimo));
            }
            default: return Esecuzione::risultato(codice::ValoriNonValidi);
        }
    } catch (const RunError&) {
        return Esecuzione::risultato(codice::ValoriNonValidi);
    }
}

Esecuzione Esecutore::vendita(const std::string& riga) {
    auto f = Split2(riga);
    float qta = static_cast<float>(leadingNumber(campo(f, 1)));
    Currency prezzo = importo(campo(f, 2));
    std::string descrizione = TogliVirgolette(campo(f, 3));
    std::int16_t reparto = toInt16(leadingNumber(da(campo(f, 4), 1)));  // "R" and the department number
    Currency scontoValore{};
    float sconto = 0.0f;
    if (f.size() >= 6) leggiSconto(f[5], scontoValore, sconto);
    return Esecuzione::risultato(reg_.InviaRiga(qta, prezzo, reparto, descrizione, scontoValore, sconto));
}

Esecuzione Esecutore::subtotale(const std::string& riga) {
    auto f = Split2(riga);
    Currency scontoValore{};
    float sconto = 0.0f;
    if (f.size() >= 2) leggiSconto(f[1], scontoValore, sconto);
    return Esecuzione::risultato(reg_.InviaSubtotale(scontoValore, sconto));
}

Esecuzione Esecutore::pagamento(const std::string& riga) {
    auto f = Split2(riga);
    Currency somma = importo(campo(f, 1));
    const std::string tipo = upper(campo(f, 2));

    Totale* slot = nullptr;
    auto noto = std::find_if(std::begin(kTipi), std::end(kTipi), [&](const TipoPagamento& t) { return tipo == t.tipo; });
    if (noto != std::end(kTipi)) {
        for (Totale& t : totali_)
            if (t.Codice == noto->codice) { slot = &t; break; }
    } else if (!tipo.empty() && tipo[0] == 'T') {
        double numero = leadingNumber(da(tipo, 1));
        for (Totale& t : totali_)
            if (t.Codice.empty() && t.Numero > 0 && t.Numero == numero) { slot = &t; break; }
    }

    // A payment the register has no tender for would be lost while the receipt still
    // closes; the client must hear of it before anything more reaches the register.
    if (!slot) {
        ctx_.MsgRisultato = cp(kTotaleNonPrevisto) + nome(riga);
        MostraErrore(ctx_, nullptr, cp(kTotaleNonPrevisto) + "\r\n" + riga, false);
        return Esecuzione::fallita();
    }

    // A payment without amount takes the rest of the total; another line of the same tender
    // is part of that rest, not the amount the slot sends (1.00 cash and the rest in cash is
    // all of it in cash).
    if (somma == Currency{}) slot->Resto = true;
    slot->Importo = slot->Resto ? Currency{} : slot->Importo + somma;
    slot->Usato = true;
    slot->righe.push_back(riga);
    if (slot->Codice == "TR") slot->Numero = f.size() >= 4 ? toInt16(leadingNumber(f[3])) : 0;
    return Esecuzione::diritto();
}

Esecuzione Esecutore::chiusura() {
    // The payment without amount takes the rest of the total, so the register must get it last.
    auto zero = std::find_if(totali_.begin(), totali_.end(),
                             [](const Totale& t) { return t.Usato && t.Importo == Currency{}; });
    if (zero != totali_.end()) std::rotate(zero, zero + 1, totali_.end());

    // Where the last payment ends the receipt, the journal hears of the close before it.
    std::size_t ultimo = kSlot;
    for (std::size_t i = 0; i < kSlot; ++i)
        if (totali_[i].Usato) ultimo = i;
    bool chiusuraAnnunciata = false;
    const auto annunciaChiusura = [&] {
        if (!chiusuraAnnunciata && ctx_.primaDellaChiusura) ctx_.primaDellaChiusura();
        chiusuraAnnunciata = true;
    };
    const bool pagamentoChiude = !ctx_.fScontrinoNF && reg_.PagamentoChiudeScontrino();

    for (std::size_t i = 0; i < kSlot;) {
        Totale& t = totali_[i];
        std::int32_t codice = 0;
        if (t.Usato) {
            if (pagamentoChiude && i == ultimo) annunciaChiusura();
            bool numerato = t.Codice != "TR" && t.Numero > 0;
            nuovoComando();
            codice = reg_.InviaTotale(t.Importo, numerato ? std::string() : t.Codice, t.Numero);
            if (std::optional<std::string> motivo = RifiutoPagamento(codice)) return pagamentoRifiutato(t, *motivo);
        }
        // Without an operator an unconfirmed payment fails the receipt here, and no close goes
        // out. The operator's Ignore (or AUTOIGNORE) leaves the payments: the close is sent,
        // and its own result is the receipt's.
        const bool trattenuta = t.Usato && ctx_.fRigaTrattenutaFallita && !rigaTrattenuta_.empty();
        const Esito esito = ValutaPagamento(ctx_, codice, trattenuta ? nome(rigaTrattenuta_) : righeDi(t));
        if (esito == Esito::Fallisci) return Esecuzione::fallita();
        // The operator let the held sale go: whatever the payments and the close do now, it is
        // never sent again.
        if (trattenuta && esito != Esito::Saltata) {
            AnnotaRiga(ctx_, "Riga non confermata dal registratore", nome(rigaTrattenuta_));
            nonConfermata(ctx_.MsgRisultato);
        }
        if (esito == Esito::Esci || esito == Esito::Saltata) break;
        if (esito == Esito::Prosegui) ++i;
    }

    std::int32_t numero = 0;
    annunciaChiusura();
    nuovoComando();
    return Esecuzione::risultato(ctx_.fScontrinoNF ? reg_.InviaChiusuraScontrinoNF(numero)
                                                   : reg_.InviaChiusuraScontrino(numero));
}

// Nothing of this payment was taken. Closing now would end the receipt as paid with this
// payment and every later one missing, and the close's success would hide it: the receipt
// fails with the code's message, and the log names the payment lines as the client wrote them.
Esecuzione Esecutore::pagamentoRifiutato(const Totale& t, const std::string& motivo) {
    ctx_.MsgRisultato = motivo;
    MostraErrore(ctx_, nullptr, motivo, false);
    AnnotaRiga(ctx_, cp(kTotaleRifiutato), righeDi(t));
    return Esecuzione::fallita();
}

Esecuzione Esecutore::interrogazione(const std::string& riga) {
    auto f = Split2(riga);
    std::string risposte;
    for (std::size_t i = 1; i < f.size(); ++i) risposte += reg_.Query(f[i]) + "\r\n";

    const std::string& cartella = ctx_.cfg.CfgPath;
    std::string nome = cartella;
    if (nome.empty() || nome.back() != '/') nome += '/';
    nome += "QRYRES" + std::to_string(ctx_.cfg.CfgId) + ".txt";
    // The client may read the file the moment it appears: it must never see it half written.
    files::writeAtomic(nome, risposte + "\r\n");
    return Esecuzione::risultato(0);
}

void Esecutore::scartata(const std::string& riga) {
    if (!ctx_.cfg.CfgDebugFileScontrino || riga.empty()) return;
    clsLogFile* log = ctx_.log();
    ScriviDebug(ctx_, "---> scartata riga: " + riga, log);
    ScriviDumpHex(ctx_, riga, log, false);
    ScriviDebug(ctx_, std::string(35, '-'), log);
}

}  // namespace

bool EseguiScontrino(Context& ctx) {
    try {
        if (!ctx.reg) throw RunError(errnum::ObjectNotSet, "Object variable or With block variable not set");
        return Esecutore(ctx).esegui();
    } catch (const RunError& err) {
        MostraErrore(ctx, &err, " inviando lo scontrino al registratore di cassa", false);
        return false;
    } catch (const std::exception& ex) {
        // Whatever a driver throws ends the receipt the same way: answered as failed,
        // never left behind unanswered to run again.
        const RunError err(errnum::InvalidCall, ex.what());
        MostraErrore(ctx, &err, " inviando lo scontrino al registratore di cassa", false);
        return false;
    }
}

}  // namespace q2

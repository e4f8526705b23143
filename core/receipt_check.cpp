#include "core/receipt_check.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "core/quilmera_api.h"
#include "core/result_codes.h"
#include "platform/cp1252.h"
#include "platform/settings_store.h"
#include "platform/types.h"

namespace q2 {

namespace {

constexpr char kQuote = '"';

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Every pair of double quotes becomes one, scanning left to right.
std::string singleQuotes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == kQuote && i + 1 < s.size() && s[i + 1] == kQuote) ++i;
    }
    return out;
}

// Removes the enclosing quotes of an element that begins with exactly one double quote.
std::string cleanElement(std::string_view raw) {
    std::string e = trim(raw);
    if (e.empty() || e[0] != kQuote || startsWith(e, "\"\"")) return e;
    if (endsWith(e, "\"") && !endsWith(e, "\"\"")) {
        // A lone double quote has no inside to keep: the client wrote a field we cannot read.
        if (e.size() < 2) throw RunError(errnum::InvalidCall, "Chiamata di routine o argomento non validi");
        e = e.substr(1, e.size() - 2);
    }
    if (endsWith(e, "\"\"\"")) e = e.substr(1, e.size() - 2);
    return singleQuotes(e);
}

}  // namespace

std::vector<std::string> Split2(const std::string& Riga) {
    const std::string line = Riga + " ";
    std::vector<std::string> elements;
    bool inQuotes = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == kQuote) {
            if (i + 1 < line.size() && line[i + 1] == kQuote)
                ++i;
            else
                inQuotes = !inQuotes;
        } else if (c == ',' && !inQuotes) {
            elements.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    elements.push_back(line.substr(start));
    for (auto& e : elements) e = cleanElement(e);
    return elements;
}

std::string TogliVirgolette(const std::string& Campo) {
    const std::string t = trim(Campo);
    if (!t.empty() && t.front() == kQuote && t.back() == kQuote) return singleQuotes(t);
    return " " + t + " ";
}

namespace {

enum class Stato : std::uint8_t {
    Inizio,
    SoloDisplay,
    ScontrinoAperto,
    ResoAperto,
    AnnulloSenzaRighe,
    AnnulloConRighe,
    CodiceFiscaleDato,
    ComandoDispositivo,
    ComandoServizio,
    RigheTesto,
    Vendita,
    Subtotale,
    Pagamento,
    DocumentoChiuso,
    TestoFinale,
};

using Stati = std::uint32_t;
constexpr Stati bit(Stato s) { return Stati{1} << static_cast<unsigned>(s); }
template <typename... S>
constexpr Stati stati(S... s) { return (bit(s) | ...); }
constexpr Stati kTutti = (Stati{1} << 15) - 1;

using enum Stato;

constexpr const char* kMancanoRighe = "Struttura file scontrino non corretta: mancano righe";
constexpr const char* kAperturaErrata = "Comando di apertura scontrino in sequenza errata";
constexpr const char* kTestoErrato = "Comando di stampa TESTO LIBERO in sequenza errata";
constexpr const char* kNonAmmessa = "Funzione non ammessa";
constexpr const char* kNonSupportata = "Funzione non supportata";
constexpr double kMezzoCentesimo = 0.005;
constexpr const char* kMancaCampo = "Riga in formato non corretto (manca campo)";
constexpr const char* kRepartoErrato = "Riga in formato non corretto (campo reparto errato)";
constexpr const char* kErroreInatteso = " analizzando la struttura del file dello scontrino";

// Where a line kind may stand in the sequence and what it leads to. In the states of
// `invariato` the line is accepted and the state stays as it was.
struct Sequenza {
    Stati ammessi;
    Stato prossimo;
    Stati invariato;
    const char* messaggio;
};

constexpr Stati kServizio = stati(Inizio, SoloDisplay, ComandoServizio);
constexpr Stati kDispositivo = stati(Inizio, SoloDisplay, ComandoDispositivo, ComandoServizio);
constexpr Stati kApertura = stati(Inizio, SoloDisplay);
constexpr Stati kPagamenti = stati(Vendita, Subtotale, Pagamento, SoloDisplay);

// The sequence of every kind whose place does not depend on the line itself.
std::optional<Sequenza> sequenzaDi(char kind) {
    switch (kind) {
        case '\xA7': return Sequenza{kTutti, SoloDisplay, kTutti & ~bit(Inizio), nullptr};
        case '@':
        case '!':
        case '&':
        case '$':
        case 'I': return Sequenza{kServizio, ComandoServizio, 0, kMancanoRighe};
        case 'Y': return Sequenza{kDispositivo, ComandoDispositivo, 0, kMancanoRighe};
        case 'X': return Sequenza{kDispositivo, ComandoDispositivo, 0, "Comando di apertura cassetto in sequenza errata"};
        case 'A': return Sequenza{kDispositivo, ComandoServizio, 0, "Comando di stampa aliquote IVA in sequenza errata"};
        case 'C': return Sequenza{kDispositivo, ComandoServizio, 0, "Comando di chiusura fiscale in sequenza errata"};
        case 'M': return Sequenza{kDispositivo, ComandoServizio, 0, "Comando di stampa Totali in sequenza errata"};
        case 'N': return Sequenza{kApertura, ScontrinoAperto, 0, kAperturaErrata};
        case '/': return Sequenza{kApertura, ResoAperto, 0, kAperturaErrata};
        case 'P':
            return Sequenza{stati(ScontrinoAperto, AnnulloSenzaRighe, AnnulloConRighe, SoloDisplay), CodiceFiscaleDato, 0,
                            "Comando di stampa Partita IVA (scontrino parlante) in sequenza errata"};
        case 'D':
        case 'B':
            return Sequenza{stati(ScontrinoAperto, AnnulloSenzaRighe, AnnulloConRighe, CodiceFiscaleDato, RigheTesto,
                                  SoloDisplay, Vendita, Subtotale),
                            RigheTesto, stati(Vendita, Subtotale), kTestoErrato};
        case 'R':
            return Sequenza{stati(ScontrinoAperto, ResoAperto, AnnulloConRighe, CodiceFiscaleDato, RigheTesto, Vendita,
                                  Subtotale, SoloDisplay),
                            Vendita, 0, "Comando di stampa Riga in sequenza errata"};
        case 'O': return Sequenza{bit(Vendita), Vendita, 0, kMancanoRighe};
        case 'U':
        case 'V': return Sequenza{stati(RigheTesto, Vendita, Subtotale, SoloDisplay), Vendita, 0, kMancanoRighe};
        case 'S':
            return Sequenza{stati(Vendita, Subtotale, SoloDisplay), Subtotale, 0,
                            "Comando di stampa Subtotale in sequenza errata"};
        case 'T': return Sequenza{kPagamenti, Pagamento, 0, "Comando di stampa Totale in sequenza errata"};
        case 'Q': return Sequenza{kPagamenti, Pagamento, 0, kMancanoRighe};
        case '^': return Sequenza{stati(Pagamento, TestoFinale, SoloDisplay), TestoFinale, 0, kTestoErrato};
        case '-':
            return Sequenza{stati(ComandoDispositivo, ComandoServizio, RigheTesto, Pagamento, TestoFinale, SoloDisplay),
                            DocumentoChiuso, 0, "Comando di chiusura scontrino in sequenza errata"};
        case '2': return Sequenza{kApertura, ComandoServizio, 0, kMancanoRighe};
        case '?': return Sequenza{bit(Inizio), ComandoServizio, 0, kMancanoRighe};
        default: return std::nullopt;
    }
}

// A void's place depends on its form: the executor voids a document of this register
// (three or five elements, or a reference with a lottery code of 8 or more characters)
// or of any register (six or more); the short forms stand among the service commands.
Sequenza sequenzaAnnullo(const std::vector<std::string>& e) {
    const std::size_t n = e.size();
    if (n == 3 || n == 5 || n >= 6 || (n == 4 && e[3].size() >= 8))
        return Sequenza{kApertura, AnnulloSenzaRighe, 0, kAperturaErrata};
    return Sequenza{kServizio, ComandoServizio, 0, kAperturaErrata};
}

bool isOneOf(std::string_view s, std::initializer_list<std::string_view> list) {
    for (auto v : list)
        if (s == v) return true;
    return false;
}

// A refusal of the line: the message, and whether it names the line.
struct Rifiuto {
    std::string messaggio;
    bool formaRiga = true;
};

class Verifica {
public:
    explicit Verifica(Context& ctx) : ctx_(ctx) {}

    bool esegui();

private:
    enum class Passo { Prosegui, Fine, Rifiutato };

    Passo esamina(const std::string& riga);
    std::optional<Rifiuto> campi(char kind, const std::string& riga, std::optional<std::vector<std::string>>& e);
    std::optional<Rifiuto> vendita(const std::vector<std::string>& e) const;
    std::optional<Rifiuto> mancanza(char kind, const std::string& riga, std::optional<std::vector<std::string>>& e);
    static double variato(double importo, const std::string& campo);
    std::optional<Rifiuto> pagamento(const std::vector<std::string>& e);
    void annulloConMatricola(const std::vector<std::string>& e);

    void segnala(const std::string& messaggio) const;
    void segnala(const Rifiuto& r, const std::string& riga) const;
    void traccia(const std::string& testo) const {
        if (ctx_.cfg.CfgDebugFileScontrino) ScriviDebug(ctx_, testo, ctx_.log());
    }

    Context& ctx_;
    Stato stato_ = Inizio;
    bool totaleZero_ = false;
    double totale_ = 0;  // the amount of the document so far, for the subtotal's discount
};

bool Verifica::esegui() {
    ctx_.ImpostaStato("verifica sintattica file scontrino...");
    try {
        traccia("");
        traccia("-----SCONTRINO RICEVUTO-----");
        totaleZero_ = false;
        totale_ = 0;
        stato_ = Inizio;
        ctx_.fResoInCorso = false;
        ctx_.scontrino.rewind();
        while (!ctx_.scontrino.eof()) {
            const std::string riga = trim(ctx_.scontrino.readLine());
            if (riga.empty()) continue;
            traccia(riga);
            const Passo passo = esamina(riga);
            if (passo == Passo::Rifiutato) return false;
            if (passo == Passo::Fine) break;
        }
        if (stato_ == ComandoDispositivo || stato_ == ComandoServizio || stato_ == DocumentoChiuso ||
            stato_ == SoloDisplay || ctx_.cfg.CfgDontClose)
            return true;
        segnala(kMancanoRighe);
        return false;
    } catch (const RunError& err) {
        ctx_.MsgRisultato = kErroreInatteso;
        MostraErrore(ctx_, &err, kErroreInatteso, false);
        return false;
    } catch (const std::exception& ex) {
        // A driver's serial-number question must not take the server down with it.
        const RunError err(errnum::InvalidCall, ex.what());
        ctx_.MsgRisultato = kErroreInatteso;
        MostraErrore(ctx_, &err, kErroreInatteso, false);
        return false;
    }
}

Verifica::Passo Verifica::esamina(const std::string& riga) {
    const char kind = riga[0];
    std::optional<std::vector<std::string>> e;
    std::optional<Sequenza> seq;
    if (kind == '/' || kind == '*') {
        if (!ctx_.fModoRT) {
            // Returns and voids exist only on RT registers: without one, the goods of a return
            // would be sold and a void would leave its document standing.
            segnala(Rifiuto{kNonAmmessa}, riga);
            return Passo::Rifiutato;
        }
        if (kind == '*') {
            e = Split2(riga);
            seq = sequenzaAnnullo(*e);
        }
    }
    if (!seq) seq = sequenzaDi(kind);
    if (!seq) return Passo::Prosegui;

    const bool chiusuraLibera = kind == '-' && ctx_.cfg.CfgDontClose;
    if (!(seq->ammessi & bit(stato_)) && !chiusuraLibera) {
        segnala(seq->messaggio);
        return Passo::Rifiutato;
    }
    if (auto r = campi(kind, riga, e)) {
        segnala(*r, riga);
        return Passo::Rifiutato;
    }
    if (auto r = mancanza(kind, riga, e)) {
        segnala(*r, riga);
        return Passo::Rifiutato;
    }
    if (!(seq->invariato & bit(stato_))) stato_ = seq->prossimo;

    switch (kind) {
        case 'N':
            ctx_.fResoInCorso = false;
            totale_ = 0;
            break;
        case '/':
            ctx_.fResoInCorso = true;
            totale_ = 0;
            break;
        case '*':
            totale_ = 0;
            if (e->size() >= 6) annulloConMatricola(*e);
            break;
        case 'R': {
            const auto& f = *e;
            double importo = leadingNumber(f[1]) * leadingNumber(f[2]);
            if (f.size() >= 6) importo = variato(importo, f[5]);
            totale_ += importo;
            break;
        }
        case 'S':
            if (e->size() >= 2) totale_ = variato(totale_, (*e)[1]);
            break;
        case '&':
        case '$':
        case 'I': return Passo::Fine;  // the rest of the file is the block's data
        default: break;
    }
    return Passo::Prosegui;
}

// The field rules of the line kinds that have them. `e` holds the split line once split.
std::optional<Rifiuto> Verifica::campi(char kind, const std::string& riga,
                                       std::optional<std::vector<std::string>>& e) {
    auto split = [&]() -> const std::vector<std::string>& {
        if (!e) e = Split2(riga);
        return *e;
    };
    switch (kind) {
        case 'R': return vendita(split());
        case 'T': {
            try {
                split();
            } catch (const RunError&) {
                return Rifiuto{"Riga Totale non corretta"};
            }
            return pagamento(*e);
        }
        case 'S': {
            const auto& f = split();
            if (f.size() < 2) return std::nullopt;
            const auto pct = f[1].find('%');
            if (pct != std::string::npos) {
                const double percento = leadingNumber(f[1].substr(0, pct));
                // A discount takes at most the whole amount (a surcharge above 100 % is
                // refused in the longer form of the line only).
                if (percento < -100 || (f.size() >= 3 && percento > 100))
                    return Rifiuto{"Riga subtotale in formato non corretto (campo sconto % errato)"};
            } else if (-leadingNumber(f[1]) > totale_ + kMezzoCentesimo) {
                return Rifiuto{"Riga subtotale in formato non corretto (campo sconto assoluto errato)"};
            }
            return std::nullopt;
        }
        case 'B': {
            const auto& f = split();
            if (f.size() != 5 ||
                !isOneOf(f[1], {"EAN13", "EAN8", "UPCA", "UPCB", "CODE128", "CODE25", "CODE39", "QR"}))
                return Rifiuto{kMancaCampo};
            return std::nullopt;
        }
        case 'P': {
            const std::string codice = riga.size() > 2 ? trim(std::string_view(riga).substr(2)) : std::string();
            if (codice.size() < 11)
                return Rifiuto{"Riga stampa Partita IVA in scontrino parlante non corretta", false};
            return std::nullopt;
        }
        // The executor reads these fields without looking: a line without them would fail
        // half-way through a receipt already on the register.
        case '/':
            if (split().size() < 3) return Rifiuto{kMancaCampo};
            return std::nullopt;
        // The display line's texts start at field 2: a line that stops at the display
        // number has nothing to show.
        case '\xA7':
            if (split().size() < 3) return Rifiuto{kMancaCampo};
            return std::nullopt;
        case 'D':
        case 'Q':
        case 'U':
        case 'V':
            if (split().size() < 2) return Rifiuto{kMancaCampo};
            return std::nullopt;
        default: return std::nullopt;
    }
}

// What the line asks of the register that changes what the customer pays or gets, when
// the register cannot do it: refused here, before anything of the receipt is sent, rather
// than passed over half-way through it.
std::optional<Rifiuto> Verifica::mancanza(char kind, const std::string& riga,
                                          std::optional<std::vector<std::string>>& e) {
    if (!ctx_.reg) return std::nullopt;
    auto split = [&]() -> const std::vector<std::string>& {
        if (!e) e = Split2(riga);
        return *e;
    };
    // In the file a surcharge is a positive figure, a discount a negative one; a figure
    // followed by "%" is a percentage, else an amount. A discount on a sale line every
    // register takes.
    auto variazione = [](const std::string& campo, bool subtotale) -> std::optional<Funzione> {
        const auto pct = campo.find('%');
        const double cifra = leadingNumber(std::string_view(campo).substr(0, pct));
        const bool percento = pct != std::string::npos;
        if (cifra > 0 && subtotale)
            return percento ? Funzione::MaggiorazionePercentualeSubtotale : Funzione::MaggiorazioneImportoSubtotale;
        if (cifra > 0) return percento ? Funzione::MaggiorazionePercentualeRiga : Funzione::MaggiorazioneImportoRiga;
        if (cifra < 0 && subtotale) return percento ? Funzione::ScontoPercentualeSubtotale : Funzione::ScontoImportoSubtotale;
        return std::nullopt;
    };
    std::optional<Funzione> funzione;
    switch (kind) {
        case 'O': funzione = Funzione::RigaOmaggio; break;
        case 'Q': funzione = Funzione::ScontoPagare; break;
        case 'U': funzione = Funzione::BuonoMonouso; break;
        case 'V': funzione = Funzione::StornoAcconto; break;
        case 'R':
            if (split().size() >= 6) funzione = variazione((*e)[5], false);
            break;
        case 'S':
            if (split().size() >= 2) funzione = variazione((*e)[1], true);
            break;
        case 'N':
            // Without RT mode a lottery code has no meaning and is not asked for.
            if (ctx_.fModoRT && riga.find('-') == std::string::npos && split().size() >= 3 && !trim((*e)[2]).empty())
                funzione = Funzione::CodiceLotteria;
            break;
        case '*': {
            const std::size_t n = split().size();
            if (n == 3 || (n == 4 && (*e)[3].size() >= 8))
                funzione = Funzione::AnnulloSpeciale;
            else if (n >= 4 && n <= 7)
                funzione = Funzione::Annullo;
            break;
        }
        case '/': {
            const std::size_t n = split().size();
            funzione = (n <= 3 || (n == 4 && (*e)[3].size() > 7)) ? Funzione::ResoSpeciale : Funzione::Reso;
            break;
        }
        default: break;
    }
    if (funzione && !ctx_.reg->Offre(*funzione)) return Rifiuto{kNonSupportata};
    return std::nullopt;
}

// An amount after the discount or surcharge of a sale or subtotal line's field.
double Verifica::variato(double importo, const std::string& campo) {
    const auto pct = campo.find('%');
    if (pct != std::string::npos) return importo * (1 + leadingNumber(std::string_view(campo).substr(0, pct)) / 100);
    return importo + leadingNumber(campo);
}

std::optional<Rifiuto> Verifica::vendita(const std::vector<std::string>& e) const {
    if (e.size() < 5) return Rifiuto{kMancaCampo};
    const double qta = leadingNumber(e[1]);
    if (qta == 0) return Rifiuto{cp("Riga in formato non corretto (campo quantità errato)")};
    if (ctx_.fModoRT && qta < 0) return Rifiuto{kNonAmmessa};
    const double prezzo = leadingNumber(e[2]);
    if (prezzo == 0 && !ctx_.cfg.CfgAllow0Price) return Rifiuto{"Riga in formato non corretto (campo prezzo errato)"};
    const std::string& reparto = e[4];
    if (reparto.empty() || reparto[0] != 'R') return Rifiuto{kRepartoErrato};
    const std::int16_t numero = toInt16(leadingNumber(std::string_view(reparto).substr(1)));
    if (numero < 1 || numero > 12) return Rifiuto{kRepartoErrato};
    if (e.size() >= 6) {
        const std::string& sconto = e[5];
        const auto pct = sconto.find('%');
        if (pct != std::string::npos) {
            if (leadingNumber(std::string_view(sconto).substr(0, pct)) < -100)
                return Rifiuto{"Riga in formato non corretto (campo sconto % errato)"};
        } else if (qta * prezzo < -leadingNumber(sconto)) {
            return Rifiuto{"Riga in formato non corretto (campo sconto assoluto errato)"};
        }
    }
    return std::nullopt;
}

std::optional<Rifiuto> Verifica::pagamento(const std::vector<std::string>& e) {
    if (e.size() < 2) return Rifiuto{"Riga Totale non corretta"};
    if (leadingNumber(e[1]) == 0) {
        // The payment without amount takes the rest of the total: there can be only one.
        if (totaleZero_) return Rifiuto{cp("In uno scontrino non possono esistere più totali a zero")};
        totaleZero_ = true;
    }
    if (e.size() < 3) return Rifiuto{"Riga Totale non corretta (manca totalizzatore)"};
    const std::string tipo = upper(e[2]);
    if (isOneOf(tipo, {"CONTANTE", "ASSEGNI", "CARTACREDITO", "BANCOMAT", "CREDITO", "CM", "CS", "CF", "SN", "TR"}))
        return std::nullopt;
    if (!tipo.empty() && tipo[0] == 'T') {
        const double numero = leadingNumber(std::string_view(tipo).substr(1));
        if (numero > 0 && numero <= 99) return std::nullopt;
    }
    return Rifiuto{"Riga Totale non valida (totalizzatore non previsto)"};
}

// A void that names the issuing register may be followed by sale lines when that register
// is another one, or when the installation allows rows on every void.
void Verifica::annulloConMatricola(const std::vector<std::string>& e) {
    if (!ctx_.reg) throw RunError(errnum::InvalidCall, "Registratore non disponibile");
    const std::string matricola = ctx_.reg->GetSerialNo();
    const std::string righe = ctx_.settings.getSetting(kSettingsApp, "CONFIG", "ENABLE_ROWS_ON_VOID", "0");
    if (righe == "1" || e[5] != matricola) stato_ = AnnulloConRighe;
}

void Verifica::segnala(const std::string& messaggio) const {
    ctx_.MsgRisultato = messaggio;
    MostraErrore(ctx_, nullptr, messaggio, false);
}

void Verifica::segnala(const Rifiuto& r, const std::string& riga) const {
    if (!r.formaRiga) return segnala(r.messaggio);
    ctx_.MsgRisultato = r.messaggio + " '" + riga + "'";
    MostraErrore(ctx_, nullptr, r.messaggio + "\r\n" + riga, false);
}

}  // namespace

bool VerificaSintassiScontrino(Context& ctx) { return Verifica(ctx).esegui(); }

}  // namespace q2

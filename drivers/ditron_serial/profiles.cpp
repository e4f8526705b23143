/*
 * Turns one model's INI section into a Profilo: plain settings, options for the reply handler, and
 * two functions that map a report level to the keys to type. The builders start from a default
 * Profilo and overwrite what differs, so a field left alone keeps its default. They keep no state
 * of their own; the context supplies the INI path and, on models 1, 10 and 29, receives the debug
 * switch. A level function that gives nullopt has no sequence for that level.
 */
#include "drivers/ditron_serial/profiles.h"

#include <algorithm>

#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"

namespace q2::ditron {

namespace {

std::string keys(std::initializer_list<unsigned char> k) { return std::string(k.begin(), k.end()); }

using tasto::Chiusura, tasto::Pagamento1, tasto::Rapporto, tasto::Subtotale;

// The traces of models 1, 10 and 29 are switched by section [1].
void leggiDebug(Context& ctx) { ctx.CfgDebug = LeggiIni("DEBUG", "0", ctx.iniPath(), " 1") == "1"; }

// On means that the leading number is exactly 1: "1" is on, "0" and "2" are off. TO_UPPER below
// uses a looser test, where 2 also counts as on.
bool acceso(Context& ctx, const char* chiave, const char* predefinito, const std::string& sezione) {
    return leadingNumber(LeggiIni(chiave, predefinito, ctx.iniPath(), sezione)) == 1.0;
}

// Closure sequences of models 1, 10 and 29 (level 3 only on 10 and 29).
std::optional<std::string> chiusuraEco(std::int16_t livello, bool livello3) {
    // A level outside the table gives nullopt instead of a default sequence, unlike model 17
    // below.
    switch (livello) {
        case 0: return keys({Chiusura, Subtotale, Subtotale, Pagamento1});
        case 1: return keys({Chiusura, Pagamento1, Pagamento1});
        case 2: return keys({Chiusura, Pagamento1});
        case 3:
            if (livello3) return keys({Chiusura, Subtotale, Subtotale, Pagamento1, Pagamento1});
            return std::nullopt;
        default: return std::nullopt;
    }
}

// The level is ignored: these models have one journal sequence.
std::optional<std::string> giornaleFisso(std::int16_t) { return keys({Rapporto, Subtotale, Subtotale, Pagamento1}); }

}  // namespace

Profilo profiloEco(Context& ctx, std::int32_t modello) {
    const std::string sezione = " " + std::to_string(modello);
    Profilo p;
    p.modello = modello;
    p.fRedMode = acceso(ctx, "REDMODE", "1", sezione);
    p.LivelloZReport = numeroIni("ZREPORTLEVEL", "0", ctx.iniPath(), sezione);
    p.LivelloPulizia = numeroIni("CLEAN_CHARS_LEVEL", "0", ctx.iniPath(), sezione);
    p.opzioni.ritardoRisposta = numeroIni("INTER_MSG_DELAY", "0", ctx.iniPath(), sezione);
    p.fMaiuscolo = leadingNumber(LeggiIni("TO_UPPER", "0", ctx.iniPath(), sezione)) != 0.0;
    leggiDebug(ctx);
    p.pulisceTesti = true;
    p.tracciaCommObj = true;
    p.opzioni.leggePrimaDelTest = modello != 29;
    p.opzioni.rispondeAck = modello != 29;
    p.chiusura = [](std::int16_t l) { return chiusuraEco(l, true); };
    p.giornale = giornaleFisso;
    return p;
}

Profilo profiloDitron(Context& ctx) {
    const std::string sezione = " 1";
    Profilo p;
    p.modello = 1;
    p.LivelloZReport = numeroIni("ZREPORTLEVEL", "0", ctx.iniPath(), sezione);
    leggiDebug(ctx);
    // A negative delay becomes 0.
    p.RitardoComando = std::max<std::int16_t>(numeroIni("COMMANDDELAY", "0", ctx.iniPath(), sezione), 0);
    // The INI key disables and the option enables, hence the negation: DISABLENESTEDACK=1 gives
    // rispondeAck false.
    p.opzioni.rispondeAck = !acceso(ctx, "DISABLENESTEDACK", "0", sezione);
    const bool usaEnq = acceso(ctx, "USEENQ", "1", sezione);
    p.opzioni.ignoraBel = acceso(ctx, "IGNOREERR", "0", sezione);
    p.opzioni.leggePrimaDelTest = false;
    p.opzioni.minimoFrame = 6;
    p.opzioni.mostraE = true;
    p.verifica = usaEnq ? std::string(1, ENQ) : std::string("S");
    p.chiusura = [](std::int16_t l) { return chiusuraEco(l, false); };
    p.giornale = giornaleFisso;
    return p;
}

Profilo profiloCasio(Context& ctx) {
    const std::string sezione = " 17";
    Profilo p;
    p.modello = 17;
    p.ricezione = Profilo::Ricezione::Polling;
    p.LivelloXReport = numeroIni("XREPORTLEVEL", "3", ctx.iniPath(), sezione);
    p.LivelloZReport = numeroIni("ZREPORTLEVEL", "3", ctx.iniPath(), sezione);
    p.testoVuotoInviato = true;
    p.chiedeMatricola = false;
    p.verifica = "S";
    // An unlisted level gets the longest sequence, so this function never gives nullopt.
    p.chiusura = [](std::int16_t l) -> std::optional<std::string> {
        if (l == 1) return keys({Chiusura, Pagamento1});
        if (l == 2) return keys({Chiusura, Subtotale, Pagamento1});
        return keys({Chiusura, Subtotale, Subtotale, Pagamento1});
    };
    p.giornale = [](std::int16_t l) -> std::optional<std::string> {
        // Level -1 gives a sequence that is present but holds no key, which is not the same as
        // nullopt.
        if (l == -1) return std::string();
        if (l == 1) return keys({Rapporto, Pagamento1});
        if (l == 2) return keys({Rapporto, Subtotale, Pagamento1});
        return keys({Rapporto, Subtotale, Subtotale, Pagamento1});
    };
    return p;
}

}  // namespace q2::ditron

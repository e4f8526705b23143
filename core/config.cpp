/*
 * Fills ctx.cfg and some fields of the context from two sources, the settings store and the CONFIG
 * section of the ini file, and decides whether the result is complete. LeggiConfigurazione()
 * repeats LeggiValoriConfigurazione() and the dialog until nothing is missing or the dialog
 * answers "KO". Unreadable values and missing ones end up in the same EsitoLettura, and either
 * kind makes it incomplete. SalvaConfigurazione() writes back only the values that come from the
 * settings store; the ini keys are only read here.
 */
#include "core/config.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/context.h"
#include "core/ini.h"
#include "core/main_window.h"
#include "core/numbers.h"
#include "core/result_codes.h"
#include "platform/cp1252.h"
#include "platform/settings_store.h"

namespace q2 {

namespace {

constexpr const char* kSection = "CONFIG";

bool inList(int model, std::initializer_list<int> list) {
    return std::find(list.begin(), list.end(), model) != list.end();
}

// Collects the values of one reading; an unreadable value keeps what it had and is remembered.
class Lettore {
public:
    explicit Lettore(Context& ctx) : ctx_(ctx) {}

    std::string setting(const char* key, const char* deflt) {
        return ctx_.settings.getSetting(kSettingsApp, kSection, key, deflt);
    }
    std::string ini(const char* key, const char* deflt) { return LeggiIni(key, deflt, ctx_.iniPath(), kSection); }

    // The number at the start of a value; nothing (and remembered) for a number too large
    // to be read at all, such as 1e999.
    std::optional<double> value(const char* key, const std::string& text) {
        try {
            return leadingNumber(text);
        } catch (const RunError&) {
            errore(key, text);
            return std::nullopt;
        }
    }
    std::optional<double> iniValue(const char* key, const char* deflt) { return value(key, ini(key, deflt)); }

    // Rounds to a whole number, so a value read as 2.5 is stored as 2 and 3.5 as 4. The target is
    // touched only once the value has passed.
    template <typename T>
    void number(T& target, const char* key, const std::string& text) {
        const std::optional<double> v = value(key, text);
        if (!v) return;
        double r = std::nearbyint(*v);  // halves to even in the default rounding mode
        // Tested before the cast: converting a double that does not fit the integer type is
        // undefined behaviour.
        if (!std::isfinite(r) || r < static_cast<double>(std::numeric_limits<T>::min()) ||
            r > static_cast<double>(std::numeric_limits<T>::max())) {
            errore(key, text);
            return;
        }
        target = static_cast<T>(r);
    }
    void errore(const char* key, const std::string& text) {
        // One bad value is enough to open the dialog at start-up, even when the key has a default.
        esito.completa = false;
        esito.mancanze.push_back(cp("valore non valido: ") + key + "=" + text);
    }

    EsitoLettura esito;

private:
    Context& ctx_;
};

}  // namespace

// The models that are accepted with COMPORT 0.
bool ModelloSenzaPorta(int model) {
    return inList(model, {0, 27, 30, 31, 32, 36, 41, 44, 45, 47, 48, 49, 999});
}

// Independent of the list above: 39 is only in this one, so it needs both a serial port and an IP
// address.
bool ModelloConIP(int model) { return inList(model, {27, 30, 32, 39, 41, 48}); }

// Folder "prog", base "SCONTR", id 2 and ".TXT" give "prog/SCONTR2.TXT". An empty folder gets the
// slash too, which puts the name at the root; the reading below reports an empty PATH as missing.
std::string NomeFileScambio(const std::string& folder, const std::string& base, int id, const std::string& ext) {
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    return name + base + std::to_string(id) + ext;
}

bool LeggiModoRT(const std::string& iniPath) {
    // Start-up reads the key the same way and lists a value it cannot read; elsewhere such a
    // value counts as the default.
    try {
        return leadingNumber(LeggiIni("IN_RT_MODE", "1", iniPath, kSection)) == 1;
    } catch (const RunError&) {
        return true;
    }
}

EsitoLettura LeggiValoriConfigurazione(Context& ctx) {
    Lettore l(ctx);
    Config& c = ctx.cfg;

    // -1 marks a model not yet chosen, since 0 is a model number of its own.
    l.number(c.CfgModel, "MODEL", l.setting("MODEL", "-1"));
    l.number(c.CfgComPort, "COMPORT", l.setting("COMPORT", "0"));
    l.number(c.CfgId, "ID", l.setting("ID", "0"));
    c.CfgPath = l.setting("PATH", "");
    c.CfgLog = l.setting("LOG", "Y") == "Y";
    // Needs PATH and ID, so it comes after both; a change to either reaches the file name only at
    // the next reading.
    ctx.FileScontrino = NomeFileScambio(c.CfgPath, "SCONTR", c.CfgId, ".TXT");
    c.CfgNoTest = l.setting("NOTEST", "N") == "Y";

    l.number(c.CfgInterval, "INTERVAL", l.ini("INTERVAL", "500"));
    c.CfgSilent = l.ini("SILENT", "0") == "1";
    // The switches are not all tested alike: some are on for anything above 0, others only for
    // exactly 1. A value of 2 turns SYNCMODE on but leaves AUTOIGNORE off.
    if (auto v = l.iniValue("SYNCMODE", "0")) c.CfgSyncMode = *v > 0;
    // Without SYNCMODE the name is left as it was, not cleared.
    if (c.CfgSyncMode) ctx.FileRes = NomeFileScambio(c.CfgPath, "RESULT", c.CfgId, ".RES");
    if (auto v = l.iniValue("ALLOW_0_PRICE", "0")) c.CfgAllow0Price = *v > 0;
    if (auto v = l.iniValue("DONT_CLOSE", "0")) c.CfgDontClose = *v > 0;
    if (auto v = l.iniValue("AUTOIGNORE", "0")) c.CfgAutoIgnore = *v == 1;
    if (auto v = l.iniValue("AUTOIGNORE_ERR_GENERIC", "0")) c.CfgAutoIgnoreErrGeneric = *v == 1;

    c.CfgIP = l.setting("IP", "");
    // The TCP port is kept in a 32-bit value so that every port up to 65535 fits.
    std::int32_t port = c.CfgTcpPort;
    std::string portText = l.setting("TCPPORT", "9100");
    l.number(port, "TCPPORT", portText);
    // Text that number() refused leaves the old port here, so it is not listed twice. 70000 passes
    // number() but is listed here, and CfgTcpPort keeps its value.
    if (port < 0 || port > 65535) l.errore("TCPPORT", portText);
    else c.CfgTcpPort = port;

    l.number(c.CfgCicliCheck, "CICLICHECK", l.ini("CICLICHECK", "10"));
    // The same key, default and test as in LeggiModoRT(); the two must change together.
    if (auto v = l.iniValue("IN_RT_MODE", "1")) ctx.fModoRT = *v == 1;
    l.number(c.CfgWrStatoRT, "WR_STATO_RT", l.ini("WR_STATO_RT", "1"));
    if (auto v = l.iniValue("WR_STATO_RT_ON_VOID", "0")) c.CfgWrStatoRTOnVoid = *v == 1;
    if (auto v = l.iniValue("DEBUGFILESCONTRINO", "0")) c.CfgDebugFileScontrino = *v == 1;

    // From here on problems go into this local result; l.errore() would no longer reach it.
    EsitoLettura esito = std::move(l.esito);
    auto manca = [&](const std::string& what) {
        esito.completa = false;
        esito.mancanze.push_back(what);
    };
    if (c.CfgModel == -1) manca(cp("modello non configurato (MODEL -1)"));
    if (c.CfgPath.empty()) manca(cp("cartella di scambio non configurata (PATH vuoto)"));
    // The test for -1 keeps an unset model, which is not in the portless list, from being reported
    // a second time for its port.
    if (c.CfgModel != -1 && !ModelloSenzaPorta(c.CfgModel) && c.CfgComPort == 0)
        manca(cp("il modello ") + std::to_string(c.CfgModel) + cp(" richiede una porta seriale (COMPORT 0)"));
    if (c.CfgIP.empty() && ModelloConIP(c.CfgModel))
        manca(cp("il modello ") + std::to_string(c.CfgModel) + cp(" richiede un indirizzo IP (IP vuoto)"));
    return esito;
}

bool LeggiConfigurazione(Context& ctx, ConfigDialog& dialog) {
    // A confirmed dialog starts the reading again, as a new start-up would: a configuration
    // that is still incomplete opens the dialog once more.
    for (;;) {
        // Reads the stores afresh, so what the dialog changed counts only if it was saved there;
        // values set in ctx.cfg alone are overwritten.
        EsitoLettura esito = LeggiValoriConfigurazione(ctx);
        if (esito.completa) return true;
        if (ctx.LogFile) ctx.LogFile->WriteLine("Necessaria configurazione");
        // Any answer other than "KO" counts as confirmed.
        if (dialog.showModal() == "KO") return false;
    }
}

// The keys and the Y/N spelling must match what LeggiValoriConfigurazione() reads. Values are
// saved one by one, so after an error those already written stay, and the caller gets false once
// the error has been reported.
bool SalvaConfigurazione(Context& ctx) {
    const Config& c = ctx.cfg;
    try {
        auto save = [&](const char* key, const std::string& value) {
            ctx.settings.saveSetting(kSettingsApp, kSection, key, value);
        };
        save("MODEL", signedText(c.CfgModel));
        save("COMPORT", signedText(c.CfgComPort));
        save("ID", signedText(c.CfgId));
        save("PATH", c.CfgPath);
        save("LOG", c.CfgLog ? "Y" : "N");
        save("NOTEST", c.CfgNoTest ? "Y" : "N");
        save("IP", c.CfgIP);
        save("TCPPORT", signedText(c.CfgTcpPort));
        return true;
    } catch (const RunError& err) {
        MostraErrore(ctx, &err, " salvando la configurazione", false);
        return false;
    }
}

}  // namespace q2

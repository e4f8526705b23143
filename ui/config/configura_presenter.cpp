/*
 * Runs the configuration dialog without its widgets: the handlers change a StatoConfigura, and
 * only cmdOK_Click carries it into the context's configuration and the INI file. Form_Load fills
 * the state from the serial ports, the INI file and the loaded configuration. The model chosen
 * decides, through its interface in the table of ModelliOfferti, which connection boxes are shown
 * and what VerificaParametri demands. The Tag tells the outcome: "KO" from the load on, "OK" only
 * after a successful save. Helpers for IP addresses and two-decimal numbers stand at the end.
 */
#include "ui/config/configura_presenter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/config.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/log_file.h"
#include "core/numbers.h"
#include "core/quilmera_api.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::config_ui {

namespace {

constexpr const char* kSezione = "CONFIG";
// What a list answers when it is given an entry it does not have.
constexpr std::int32_t kValoreProprietaNonValido = 380;

// The port box's number: the leading number of its text, rounded; none when it is no TCP port.
std::optional<std::int32_t> portaTcp(const std::string& testo) {
    try {
        // Rounding comes before the range check: "65535.4" becomes 65535 and passes, "0.5" goes to
        // the even 0 and is refused. The check in turn comes before the cast, so the value always
        // fits.
        const double valore = roundHalfEven(leadingNumber(testo));
        if (valore < 1 || valore > 65535) return std::nullopt;
        return static_cast<std::int32_t>(valore);
    } catch (const RunError&) {
        // A number too large to be read is treated like one out of range.
        return std::nullopt;
    }
}

// Selects the first entry carrying this value, or none (-1). The position found in data also
// serves for items, because the two vectors run in parallel.
void selezionaPrimo(Elenco& elenco, int valore) {
    const auto it = std::find(elenco.data.begin(), elenco.data.end(), valore);
    elenco.selected = it == elenco.data.end() ? -1 : static_cast<int>(it - elenco.data.begin());
}

// Only the value 1 means on; any other number means off. A RunError from the reading goes up to
// the caller, so each use stands inside a try.
bool leggeUno(const std::string& testo) { return leadingNumber(testo) == 1; }

// Finds the table row through the model number stored with the list entry, not through its
// position. The pointer refers to the static table and stays valid for the rest of the program;
// null means that no offered model is selected.
const VoceModello* modelloScelto(const StatoConfigura& s) {
    if (s.lstModelli.selected < 0) return nullptr;
    const int modello = s.lstModelli.data[static_cast<std::size_t>(s.lstModelli.selected)];
    for (const VoceModello& voce : ModelliOfferti())
        if (voce.modello == modello) return &voce;
    return nullptr;
}

}  // namespace

// The selection goes with the entries, or it would point into a list that is no longer there.
void Elenco::clear() {
    items.clear();
    data.clear();
    selected = -1;
}

// Both vectors grow together, which keeps every index valid for items and data alike. The
// selection does not change.
void Elenco::add(std::string item, int value) {
    items.push_back(std::move(item));
    data.push_back(value);
}

// The text is empty when nothing is selected or the index lies beyond the list.
std::string Elenco::text() const {
    return selected >= 0 && selected < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(selected)]
                                                                      : std::string();
}

// The models in the order in which the dialog lists them. The number is what cmdOK_Click stores in
// CfgModel, so a row may move but its number must stay the same. The third value steers both
// regolaModello and VerificaParametri, so a new kind of interface has to be handled in both. The
// table is built on the first call and never changes, so pointers into it may be kept.
const std::vector<VoceModello>& ModelliOfferti() {
    using I = Interfaccia;
    static const std::vector<VoceModello> modelli = {
        {"Video (test)", 0, I::Nessuna},
        {"Stampante", 999, I::Nessuna},
        {"COMPASS", 13, I::Seriale},
        {"CUSTOM Ethernet", 27, I::Rete9100},
        {"CUSTOM_KUBE (Em. Sarema)", 19, I::Seriale},
        {"CUSTOM Stamp. fiscale", 20, I::Seriale},
        {"CUSTOM RT Rs232", 40, I::Seriale},
        {"DATAPROCESS", 5, I::Seriale},
        {"DITRON", 1, I::Seriale},
        {"DITRON_ECO", 10, I::Seriale},
        {"DITRON_CASIO", 17, I::Seriale},
        {"DITRON_2014", 29, I::Seriale},
        {"DITRON REST", 32, I::Rete80},
        {"DITRON WinECR", 31, I::Nessuna},
        {"Epson FP 90 / 260", 25, I::Seriale},
        {"Epson Intelligent", 30, I::Rete80},
        {"Epson RT RS232", 46, I::Seriale},
        {"FASY", 12, I::Seriale},
        {"FASY_EKO", 14, I::Seriale},
        {"Italiana Macchi S750 / A2500", 23, I::Seriale},
        {"Micrelec (SF20 RT)", 26, I::Seriale},
        {"Micrelec (LAN RT)", 45, I::Rete9101},
        {"Micrelec (LAN RT 1.4)", 47, I::Rete9101},
        {"Micrelec LAN G100", 49, I::Rete9101},
        {"Micrelec RS232 G100", 50, I::Seriale},
        {"OLIVETTI ELA 1.6", 9, I::Seriale},
        {"OLIVETTI ELA 2.0", 15, I::Seriale},
        {"OLIVETTI ELA GEST 1.6 ELA 2.5 (RT) RS232", 35, I::Seriale},
        {"OLIVETTI ELA GEST 1.6 ELA 2.5 (RT) TCP", 36, I::Rete9100},
        {"OLIVETTI ELA GEST 1.6 ELA 2.5 RT 1.5 RS232", 43, I::Seriale},
        {"OLIVETTI ELA GEST 1.6 ELA 2.5 RT 1.5 TCP", 44, I::Rete9100},
        {"RCH PRINTF", 34, I::Seriale},
        {"RCH PRINTF LAN", 41, I::Rete23},
        {"RCH PRINT! / PRINTF Web Service", 48, I::Rete23},
        {"RCH mod. Onda", 22, I::Seriale},
        {"SAREMA", 3, I::Seriale},
        {"SFERA", 8, I::Seriale},
        {"SWEDA", 2, I::Seriale},
        {"SWEDA 5000", 11, I::Seriale},
        {"SWEDA SW204", 21, I::Seriale},
        {"SWEDA Master", 24, I::Seriale},
        {"Xon / Xoff RT", 33, I::Seriale},
        {"WINCOR-NIXDORF (SID)", 7, I::Seriale},
    };
    return modelli;
}

StatoConfigura::StatoConfigura()
    : titolo("Configurazione Quilmera 2"),
      gruppoModello("Modello del registratore di cassa  "),
      gruppoParametri("Parametri "),
      gruppoPercorso("Percorso dello scontrino "),
      gruppoOpzioni("Parametri di configurazione"),
      gruppoLastSco("Gestione del file LASTSCO.TXT (solo se RT)"),
      etichettaId("Numero identificativo di questo registratore   "),
      etichettaLogSize("dimensione in KB del file di log"),
      avviso(cp("L'errata impostazione di questi parametri può rendere inutilizzabile Quilmera2 od il programma "
                "applicativo.")),
      messaggio("VERIFICA PORTE IN CORSO"),
      didascaliaMessaggio("messaggio") {
    lbInterface.text = cp("Porta seriale al quale è connesso   ");
    ckSilent.text = "modo 'SILENT' (non invia messaggi a video in caso di errori)";
    ckInRtMode.text = "Video (test) in modo RT";
    ckLastScoOnVoid.text = "anche su annullo automatico";
    // Stays off until a LASTSCO mode above 0 is selected; regolaLastSco then enables it.
    ckLastScoOnVoid.enabled = false;
    ckSYNC.text = "abilita modo SYNC (scrive il file di sincronizzazione)";
    ckLog.text = "abilita registrazione file LOG in caso di errori";
    ckNoTest.text = "disabilita controllo connessione registratore cassa";
    cmdReparti.text = "reparti ed aliquote IVA";
    cmdReparti.visible = false;
    cmdAnnulla.text = "&Annulla";
    cmdOK.text = "&Ok";
    frMSG.text = messaggio;
    frMSG.visible = false;
    // The number an entry begins with, times 1000, is the LOGLENGTH value: "20" stands for 20000.
    for (const char* voce : {"(nessun limite)", "20", "40", "100", "200", "500"}) lsLogSize.add(voce);
    // The position in this list is itself the value stored as WR_STATO_RT, from 0 for no file to 2
    // for the longest form, so the order of the entries must not change.
    for (const char* voce : {"nessun file LASTSCO", "num di chiusura e di scontrino", "chiusura+scontrino+matricola"})
        ls_WR_STATO_RT_mode.add(voce);
}

// The two callbacks may be empty, and each is tested before it is called: without elencaPorte the
// port list stays empty, without apriAliquote the button does nothing.
ConfiguraPresenter::ConfiguraPresenter(Context& ctx, SerialControl& comm1, ElencoPorte elencaPorte,
                                       SelettoreCartella& cartella, std::function<void()> apriAliquote)
    : ctx_(ctx),
      comm1_(comm1),
      elencaPorte_(std::move(elencaPorte)),
      cartella_(cartella),
      apriAliquote_(std::move(apriAliquote)) {}

// Works in three stages: ports and models, then the options of the INI file, then the values of
// the loaded configuration. A RunError in the first or last stage ends the load through
// fallisciCaricamento, while one in the middle stage leaves the affected options as they were.
void ConfiguraPresenter::Form_Load() {
    StatoConfigura& s = stato_;
    const Config& c = ctx_.cfg;
    const std::string ini = ctx_.iniPath();

    // Set before anything can fail, so that a broken load or a cancelled dialog reads as not
    // confirmed.
    s.Tag = "KO";
    s.lstCom.clear();
    try {
        // The "please wait" frame is made visible, redrawn and given a turn of the event loop
        // before the ports are listed, so that it can appear while the listing holds up the
        // program.
        s.frMSG.visible = true;
        s.visible = true;
        if (ridisegna) ridisegna();
        ctx_.pump.doEvents();

        // Listing the ports must not find our own port busy: it is closed meanwhile and
        // then given back exactly as it was.
        const bool eraAperta = comm1_.PortOpen();
        if (eraAperta) comm1_.setPortOpen(false);
        // Settings and port number are noted before the listing and put back after it, ahead of
        // the reopening, so that the same port opens with the same parameters.
        const std::string impostazioni = comm1_.Settings();
        const std::int16_t porta = comm1_.CommPort();

        std::vector<std::string> porte;
        try {
            if (elencaPorte_) porte = elencaPorte_();
        } catch (const std::exception&) {
            // The list stays as far as it came.
        }
        s.lstCom.clear();
        // The text after the first three characters gives the number kept with the entry: "COM10"
        // is stored with 10, which can then be compared with CfgComPort.
        for (const std::string& voce : porte)
            s.lstCom.add(voce, static_cast<int>(leadingNumber(voce.size() > 3 ? voce.substr(3) : std::string())));
        // A stored port that is not listed now leaves nothing selected, and VerificaParametri then
        // asks for one if the model is serial.
        selezionaPrimo(s.lstCom, c.CfgComPort);

        comm1_.setSettings(impostazioni);
        comm1_.setCommPort(porta);
        if (eraAperta) comm1_.setPortOpen(true);

        s.lstModelli.clear();
        for (const VoceModello& voce : ModelliOfferti()) s.lstModelli.add(voce.nome, voce.modello);
        // The selection must come before regolaModello, which reads it to choose the boxes to
        // show.
        selezionaPrimo(s.lstModelli, c.CfgModel);
        regolaModello();
    } catch (const RunError& e) {
        fallisciCaricamento(e.number(), e.description());
        return;
    }

    // From here an unreadable value spoils only its own step.
    try {
        // The fallback is set first, so it remains when the stored value cannot be read or is out
        // of range: "2" selects 2, "7" leaves 1, and -1 selects nothing.
        s.ls_WR_STATO_RT_mode.selected = 1;
        regolaLastSco();
        const double indice = roundHalfEven(leadingNumber(LeggiIni("WR_STATO_RT", "1", ini, kSezione)));
        if (indice == -1) {
            s.ls_WR_STATO_RT_mode.selected = -1;
            regolaLastSco();
        } else if (indice >= 0 && indice < static_cast<double>(s.ls_WR_STATO_RT_mode.items.size())) {
            s.ls_WR_STATO_RT_mode.selected = static_cast<int>(indice);
            regolaLastSco();
        }
    } catch (const RunError&) {
    }
    try {
        // Comes after the mode has been settled, because the tick counts only with a mode of 1 or
        // more.
        s.ckLastScoOnVoid.checked =
            leggeUno(LeggiIni("WR_STATO_RT_ON_VOID", "0", ini, kSezione)) && s.ls_WR_STATO_RT_mode.selected >= 1;
    } catch (const RunError&) {
    }
    try {
        s.lsLogSize.selected = 1;  // "20"
        const std::int32_t lunghezza = toInt32(leadingNumber(LeggiIni("LOGLENGTH", "20000", ini, kSezione)));
        int trovata = -1;
        // Looks for the entry that stands for the stored length: 40000 matches "40", the entry at
        // position 2.
        for (std::size_t i = 0; i < s.lsLogSize.items.size() && trovata < 0; ++i)
            if (leadingNumber(s.lsLogSize.items[i]) * 1000 == lunghezza) trovata = static_cast<int>(i);
        // A length that is not offered gets an entry of its own, so that the dialog shows what is
        // stored: 30000 adds "30,00" at the end and selects it.
        if (trovata < 0) {
            s.lsLogSize.add(DueDecimali(lunghezza / 1000.0));
            trovata = static_cast<int>(s.lsLogSize.items.size()) - 1;
        }
        s.lsLogSize.selected = trovata;
    } catch (const RunError&) {
    }
    // These three share one step, so when SILENT cannot be read the two after it are not read
    // either.
    try {
        s.ckSilent.checked = leggeUno(LeggiIni("SILENT", "0", ini, kSezione));
        s.ckInRtMode.checked = LeggiModoRT(ini);
        s.ckSYNC.checked = leggeUno(LeggiIni("SYNCMODE", "0", ini, kSezione));
    } catch (const RunError&) {
    }
    if (s.lstModelli.selected >= 0) regolaModello();

    try {
        s.lstID.clear();
        for (int i = 0; i <= 9; ++i) s.lstID.add(std::to_string(i), i);
        // The list holds 0 to 9 in order, so the identifier is also its position. Any other number
        // ends the load as an invalid list entry would.
        if (c.CfgId < 0 || c.CfgId > 9) throw RunError(kValoreProprietaNonValido, "Invalid property value");
        s.lstID.selected = c.CfgId;

        // After the model rule: the port box shows the stored port until a model is chosen.
        s.txPathScontino.text = c.CfgPath;
        s.txIP.text = c.CfgIP;
        s.txTcpPort.text = std::to_string(c.CfgTcpPort);
        s.ckLog.checked = c.CfgLog;
        s.ckNoTest.checked = c.CfgNoTest;

        s.frMSG.visible = false;
        s.visible = false;
    } catch (const RunError& e) {
        fallisciCaricamento(e.number(), e.description());
    }
}

// The log gets the description and the operator's box only the number. Unlike the log of the
// VAT-rate dialog, this one does not depend on the log setting.
void ConfiguraPresenter::fallisciCaricamento(std::int32_t numero, const std::string& descrizione) {
    if (ctx_.LogFile) ctx_.LogFile->WriteLine("Errore: " + descrizione);
    messaggio("config.load-error", "Errore: " + std::to_string(numero));
    // The frame goes too, so that what did fill can be seen and the dialog cancelled.
    stato_.frMSG.visible = false;
    stato_.visible = false;
}

// Shows the connection boxes that fit the selected model and fills in the usual TCP port. Without
// a known model everything stays as it is. It runs during the load and again at every choice in
// the model list.
void ConfiguraPresenter::regolaModello() {
    StatoConfigura& s = stato_;
    const VoceModello* voce = modelloScelto(s);
    if (!voce) return;
    // Model 9 is OLIVETTI ELA 1.6, the register the VAT-rate dialog belongs to.
    s.cmdReparti.visible = voce->modello == 9;
    switch (voce->interfaccia) {
        case Interfaccia::Nessuna:
            // Only the visibility changes; the texts stay, so a hidden port box may still hold an
            // earlier value.
            s.lstCom.visible = s.txIP.visible = s.txTcpPort.visible = s.lbInterface.visible = false;
            return;
        case Interfaccia::Seriale:
            s.lstCom.visible = true;
            s.txIP.visible = s.txTcpPort.visible = false;
            s.lbInterface.text = cp("Porta seriale al quale è connesso");
            s.lbInterface.visible = true;
            return;
        case Interfaccia::Rete9100:
            // The test is on the stored port, not on the text of the box: a stored 80 brings up
            // 9100, while a stored 9200 leaves the text alone.
            if (ctx_.cfg.CfgTcpPort < 1000) s.txTcpPort.text = "9100";
            s.txTcpPort.enabled = true;
            break;
        case Interfaccia::Rete80:
            s.txTcpPort.text = "80";
            // The port is fixed for this kind of model, so the operator can see it but not change
            // it.
            s.txTcpPort.enabled = false;
            break;
        case Interfaccia::Rete23:
            s.txTcpPort.text = "23";
            // Here 23 is only a proposal, and the box stays open to another number.
            s.txTcpPort.enabled = true;
            break;
        case Interfaccia::Rete9101:
            s.txTcpPort.text = "9101";
            s.txTcpPort.enabled = false;
            break;
    }
    // Common end of the four network kinds, which leave the switch by break; the other two kinds
    // have already returned.
    s.lstCom.visible = false;
    s.txIP.visible = s.txTcpPort.visible = true;
    s.lbInterface.text = "Indirizzo IP/n.porta:";
    s.lbInterface.visible = true;
}

// Only enables or disables the box. A tick set earlier survives under a disabled box, which is why
// saving looks at the mode as well as at the tick.
void ConfiguraPresenter::regolaLastSco() {
    stato_.ckLastScoOnVoid.enabled = stato_.ls_WR_STATO_RT_mode.selected > 0;
}

// The field is passed as a pointer to member, so one setter serves all the text boxes. Nothing is
// checked here; that waits for cmdOK_Click.
void ConfiguraPresenter::impostaTesto(Campo StatoConfigura::*campo, const std::string& testo) {
    (stato_.*campo).text = testo;
}

void ConfiguraPresenter::impostaSpunta(Campo StatoConfigura::*casella, bool spuntata) {
    (stato_.*casella).checked = spuntata;
}

// An index outside the list clears the selection instead of being kept, so the code that reads
// data through it needs to test only for -1. The model and LASTSCO lists have boxes depending on
// them, and their rules run at once.
void ConfiguraPresenter::seleziona(Elenco StatoConfigura::*elenco, int indice) {
    Elenco& e = stato_.*elenco;
    e.selected = indice >= 0 && indice < static_cast<int>(e.items.size()) ? indice : -1;
    if (elenco == &StatoConfigura::lstModelli) regolaModello();
    if (elenco == &StatoConfigura::ls_WR_STATO_RT_mode) regolaLastSco();
}

void ConfiguraPresenter::cmdPath_Click() {
    const std::string cartella = cartella_.SfogliaCartella("Selezionare il percorso del file dello scontrino");
    // An empty answer brings no folder, so the path in the box is kept.
    if (!cartella.empty()) stato_.txPathScontino.text = cartella;
}

void ConfiguraPresenter::cmdReparti_Click() {
    if (apriAliquote_) apriAliquote_();
}

// Nothing has to be undone, since the handlers change only stato_ and the configuration is written
// by cmdOK_Click.
void ConfiguraPresenter::cmdAnnulla_Click() {
    stato_.Tag = "KO";
    stato_.visible = false;
}

void ConfiguraPresenter::messaggio(const char* id, const std::string& testo) {
    ctx_.ui.messageBox({id, testo, "Quilmera2", Buttons::Ok, Icon::None, false});
}

// Stops at the first thing missing, so the operator gets one message at a time: path, model, then
// what the model's interface needs. It changes nothing. A true answer guarantees that
// modelloScelto finds a model, and cmdOK_Click relies on that.
bool ConfiguraPresenter::VerificaParametri() {
    const StatoConfigura& s = stato_;
    if (trim(s.txPathScontino.text).empty()) {
        messaggio("config.path-missing", "Inserire il percorso dello scontrino");
        return false;
    }
    // Nothing can be saved for no register at all (the stored model was -1 or one not offered).
    const VoceModello* voce = modelloScelto(s);
    if (!voce) {
        messaggio("config.model-missing", "Selezionare il modello del registratore di cassa");
        return false;
    }
    switch (voce->interfaccia) {
        case Interfaccia::Nessuna:
            return true;
        case Interfaccia::Seriale:
            if (s.lstCom.selected < 0) {
                messaggio("config.port-missing", "Selezionare la porta seriale");
                return false;
            }
            return true;
        case Interfaccia::Rete23:
            break;  // these registers are also found without an address
        // The network kinds with ports 9100, 80 and 9101, which cannot do without an address.
        default:
            if (!IsIP(trim(s.txIP.text))) {
                messaggio("config.ip-invalid", cp("L'indirizzo IP inserito non è valido"));
                return false;
            }
            break;
    }
    // Only network models get this far, and for all of them the port must lie between 1 and 65535.
    if (!portaTcp(s.txTcpPort.text)) {
        messaggio("config.tcp-port-invalid", cp("La porta TCP inserita non è valida: indicare un numero da 1 a 65535"));
        return false;
    }
    return true;
}

void ConfiguraPresenter::SalvaInConfigIni() {
    const StatoConfigura& s = stato_;
    Config& c = ctx_.cfg;
    const std::string ini = ctx_.iniPath();
    try {
        c.CfgWrStatoRT = static_cast<std::int16_t>(s.ls_WR_STATO_RT_mode.selected);
        c.CfgSilent = s.ckSilent.checked;
        // Worked out before the first write, so a size that cannot be read leaves the INI file
        // untouched. "100" gives 100000.
        const std::int32_t lunghezza = toInt32(leadingNumber(s.lsLogSize.text()) * 1000);
        if (ctx_.LogFile) ctx_.LogFile->MaxLogLength = lunghezza;
        c.CfgSyncMode = s.ckSYNC.checked;
        c.CfgWrStatoRTOnVoid = c.CfgWrStatoRT != 0 && s.ckLastScoOnVoid.checked;

        ScriviIni("WR_STATO_RT", signedText(c.CfgWrStatoRT), ini, kSezione, ctx_.log());
        ScriviIni("SILENT", s.ckSilent.checked ? "1" : "0", ini, kSezione, ctx_.log());
        ScriviIni("LOGLENGTH", signedText(lunghezza), ini, kSezione, ctx_.log());
        ScriviIni("SYNCMODE", s.ckSYNC.checked ? "1" : "0", ini, kSezione, ctx_.log());
        ScriviIni("WR_STATO_RT_ON_VOID",
                  s.ls_WR_STATO_RT_mode.selected > 0 && s.ckLastScoOnVoid.checked ? "1" : "0", ini, kSezione,
                  ctx_.log());
        ScriviIni("IN_RT_MODE", s.ckInRtMode.checked ? "1" : "0", ini, kSezione, ctx_.log());
    } catch (const RunError& e) {
        // The error is reported and goes no further, so cmdOK_Click carries on with the rest of
        // the configuration.
        messaggio("config.ini-save-failed",
                  "Errore \r\n" + e.description() +
                      "salvando i parametri di Config nel file Quilmera2.INI.\r\n"
                      "L'utente potrebbe non essere abilitato alla modifica dei files di configurazione di "
                      "Windows.\r\nConsultare il manuale dello sviluppatore per aggirare il problema.");
    }
}

// The order matters: check first, then write the INI options, then fill the configuration and
// derive the file names, and finally save it. The dialog closes only when SalvaConfigurazione
// succeeds.
bool ConfiguraPresenter::cmdOK_Click() {
    StatoConfigura& s = stato_;
    Config& c = ctx_.cfg;
    // Trimmed in the state itself, so that the path checked, shown and stored is the same.
    s.txPathScontino.text = trim(s.txPathScontino.text);
    if (!VerificaParametri()) return false;

    // Without a selected port, as may happen with a network model, 0 is stored.
    c.CfgComPort = static_cast<std::int16_t>(s.lstCom.selected >= 0 ? s.lstCom.data[s.lstCom.selected] : 0);
    SalvaInConfigIni();

    c.CfgId = static_cast<std::int16_t>(s.lstID.selected);
    // The pointer cannot be null here, because VerificaParametri has refused a missing model.
    c.CfgModel = static_cast<std::int16_t>(modelloScelto(s)->modello);
    c.CfgPath = s.txPathScontino.text;
    const std::string ip = trim(s.txIP.text);
    c.CfgIP = IsIP(ip) ? NormalizzaIP(ip) : ip;
    // A network model's port was checked above; a port box hidden by the model may hold
    // a left-over that is no port, and then the stored port stays.
    if (const auto porta = portaTcp(s.txTcpPort.text)) c.CfgTcpPort = *porta;
    // Built from the path and identifier just assigned, so it must follow both.
    ctx_.FileScontrino = NomeFileScambio(c.CfgPath, "SCONTR", c.CfgId, ".TXT");
    // The start-up that follows reads the result file's name only when SYNCMODE is on.
    if (c.CfgSyncMode) ctx_.FileRes = NomeFileScambio(c.CfgPath, "RESULT", c.CfgId, ".RES");
    c.CfgLog = s.ckLog.checked;
    c.CfgNoTest = s.ckNoTest.checked;

    if (SalvaConfigurazione(ctx_)) {
        s.Tag = "OK";
        s.visible = false;
        return true;
    }
    // The dialog stays open after a failed save, but the register object, if there is one, already
    // gets the new choice about the connection test.
    if (ctx_.reg) ctx_.reg->set_fNoTest(c.CfgNoTest);
    return false;
}

// Accepts four numbers from 0 to 255 separated by points. An empty part in the middle counts as 0,
// so "10..0.7" passes, but a point at either end does not.
bool IsIP(const std::string& testo) {
    if (testo.empty() || testo.front() == '.' || testo.back() == '.') return false;
    int punti = 0;
    for (char ch : testo) {
        if (ch == '.') ++punti;
        else if (ch < '0' || ch > '9') return false;
    }
    if (punti != 3) return false;
    std::size_t inizio = 0;
    for (int parte = 0; parte < 4; ++parte) {
        const std::size_t fine = parte < 3 ? testo.find('.', inizio) : testo.size();
        std::string cifre = testo.substr(inizio, fine - inizio);
        // Leading zeros are dropped before the digits are counted, so "0010" is read as 10. A part
        // made only of zeros becomes empty, since find_first_not_of then answers npos and min
        // limits the erase to the whole length.
        cifre.erase(0, std::min(cifre.find_first_not_of('0'), cifre.size()));
        // The length is tested first, so std::stoi gets at most three digits and cannot overflow.
        if (cifre.size() > 3 || (!cifre.empty() && std::stoi(cifre) > 255)) return false;
        inizio = fine + 1;
    }
    return true;
}

std::string NormalizzaIP(const std::string& testo) {
    std::string risultato;
    std::size_t inizio = 0;
    for (int parte = 0; parte < 4; ++parte) {
        const std::size_t fine = parte < 3 ? testo.find('.', inizio) : testo.size();
        const std::string cifre = testo.substr(inizio, fine - inizio);
        if (parte > 0) risultato += '.';
        risultato += std::to_string(cifre.empty() ? 0 : std::stoi(cifre));
        inizio = fine + 1;
    }
    return risultato;
}

// Gives the form shown to the operator, with a decimal comma: 22.5 becomes "22,50". The VAT-rate
// dialog uses it too, and turns the comma back into a point before storing.
std::string DueDecimali(double valore) {
    std::string testo = fixedText(valore, 2);
    std::replace(testo.begin(), testo.end(), '.', ',');
    return testo;
}

}  // namespace q2::config_ui

// The configuration dialog frmConfigura without its widgets: what each control shows and
// what the operator's actions do to it and to the configuration. A front end draws
// StatoConfigura and hands every action to the presenter. Texts are CP1252.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace q2 {

struct Context;
class SerialControl;

namespace config_ui {

// What the operator sees of one control: text boxes and labels by their text, check
// boxes and buttons by their caption and check mark.
struct Campo {
    bool visible = true;
    bool enabled = true;
    std::string text;
    bool checked = false;
};

// A drop-down list whose entries each carry a number (the model, the port, ...).
struct Elenco {
    bool visible = true;
    bool enabled = true;
    std::vector<std::string> items;
    std::vector<int> data;
    int selected = -1;  // none

    void clear();
    void add(std::string item, int value = 0);
    // The selected entry's text, "" when none is selected.
    std::string text() const;
};

// Which interface field a model uses, and what the TCP port box does for it.
enum class Interfaccia {
    Nessuna,    // no field: the register needs neither port nor address
    Seriale,    // the serial-port list
    Rete9100,   // IP and an editable port, "9100" while the stored port is below 1000
    Rete80,     // IP and the fixed port "80"
    Rete23,     // IP and the port "23", editable
    Rete9101,   // IP and the fixed port "9101"
};

struct VoceModello {
    const char* nome;  // display name (ASCII)
    int modello;
    Interfaccia interfaccia;
};

// The models offered, in the order the list shows them.
const std::vector<VoceModello>& ModelliOfferti();

struct StatoConfigura {
    StatoConfigura();

    bool visible = false;
    std::string Tag = "KO";  // the dialog's result

    // Fixed texts: the title and the group captions (with their trailing blanks).
    std::string titolo, gruppoModello, gruppoParametri, gruppoPercorso, gruppoOpzioni, gruppoLastSco;
    std::string etichettaId, etichettaLogSize, avviso, messaggio, didascaliaMessaggio;

    Elenco lstModelli;
    Campo lbInterface;
    Elenco lstCom;
    Campo txIP;
    Campo txTcpPort;
    Elenco lstID;
    Campo txPathScontino;
    Campo cmdPath;
    Campo ckSilent;
    Elenco lsLogSize;
    Campo ckInRtMode;
    Elenco ls_WR_STATO_RT_mode;
    Campo ckLastScoOnVoid;
    Campo ckSYNC;
    Campo ckLog;
    Campo ckNoTest;
    Campo cmdReparti;
    Campo cmdAnnulla;
    Campo cmdOK;
    Campo frMSG;  // "VERIFICA PORTE IN CORSO" over the whole dialog while the lists fill
};

// The system's folder browser.
class SelettoreCartella {
public:
    virtual ~SelettoreCartella() = default;
    // The chosen folder's full path, "" when the operator cancels.
    virtual std::string SfogliaCartella(const std::string& titolo) = 0;
};

class ConfiguraPresenter {
public:
    using ElencoPorte = std::function<std::vector<std::string>()>;

    // `elencaPorte` lists the present ports as "COM<n>" (EnumSerialPorts); `apriAliquote`
    // opens the department VAT-rate dialog modally.
    ConfiguraPresenter(Context& ctx, SerialControl& comm1, ElencoPorte elencaPorte, SelettoreCartella& cartella,
                       std::function<void()> apriAliquote);

    const StatoConfigura& stato() const { return stato_; }

    // Called when the dialog must be painted at once (the message frame while the lists fill).
    std::function<void()> ridisegna;

    // Fills the dialog from the configuration; it ends hidden, for the caller to show it.
    void Form_Load();
    // The caller shows the dialog modally.
    void Form_Show() { stato_.visible = true; }

    // The operator's edits.
    void impostaTesto(Campo StatoConfigura::*campo, const std::string& testo);
    void impostaSpunta(Campo StatoConfigura::*casella, bool spuntata);
    // Selecting an entry (-1: none); the model list and the LASTSCO mode apply their rules.
    void seleziona(Elenco StatoConfigura::*elenco, int indice);

    void cmdPath_Click();
    void cmdReparti_Click();
    void cmdAnnulla_Click();
    // Checks and saves; true when the dialog has closed with "OK".
    bool cmdOK_Click();

    // The checks of OK; on the first failure its message is shown and the answer is false.
    bool VerificaParametri();

private:
    void regolaModello();
    void regolaLastSco();
    void fallisciCaricamento(std::int32_t numero, const std::string& descrizione);
    void SalvaInConfigIni();
    void messaggio(const char* id, const std::string& testo);

    Context& ctx_;
    SerialControl& comm1_;
    ElencoPorte elencaPorte_;
    SelettoreCartella& cartella_;
    std::function<void()> apriAliquote_;
    StatoConfigura stato_;
};

// A dotted IPv4 address: four parts of digits 0 to 255, an empty inner part counting 0;
// leading zeros allowed ("010.0.0.1").
bool IsIP(const std::string& testo);
// The same address with each part written as its decimal value ("010..0.1" -> "10.0.0.1"),
// so that no reader takes a leading zero for an octal number. Only for texts IsIP accepts.
std::string NormalizzaIP(const std::string& testo);

// A number with two decimals and the regional decimal comma ("#0.00": 123,46; 0,00).
std::string DueDecimali(double valore);

}  // namespace config_ui
}  // namespace q2

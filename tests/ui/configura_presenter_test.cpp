/*
 * Tests the configuration dialog's presenter without a window: how it fills, how the chosen model
 * changes the fields, what it refuses and what it saves. Values come in from the Config in the
 * context and from the [CONFIG] keys of the INI file; cmdOK_Click sends them to the INI file, the
 * settings store and the running Config and log. Each apri builds a new presenter, while the INI
 * file, the store and the Config live on in the fixture, so a test that opens the dialog twice
 * sees what the first round left behind.
 */
#include "ui/config/configura_presenter.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/ini.h"
#include "platform/cp1252.h"
#include "support/recording_serial_control.h"
#include "support/test_context.h"

namespace q2::config_ui {
namespace {

using test::TestContext;

constexpr const char* kSerialLabel = "Porta seriale al quale è connesso";
// The trailing blanks matter: they tell the label's initial text, which stays when no model is
// selected, from the one the model rule sets.
constexpr const char* kSerialLabelDesigned = "Porta seriale al quale è connesso   ";
constexpr const char* kIpLabel = "Indirizzo IP/n.porta:";

// Stands in for the folder dialog: it returns `risposta` at once, where an empty string means the
// operator cancelled, and keeps the titles it was asked to show.
class FakeCartella : public SelettoreCartella {
public:
    std::string risposta;
    std::vector<std::string> titoli;
    std::string SfogliaCartella(const std::string& titolo) override {
        titoli.push_back(titolo);
        return risposta;
    }
};

class ConfiguraTest : public ::testing::Test {
public:
    // The tests lean on these values: model 25 uses a serial port, COM3 is the second entry of
    // `porte`, and 9100 is a stored port that the rule for editable network ports leaves alone,
    // being no lower than 1000.
    ConfiguraTest() {
        Config& c = t.ctx.cfg;
        c.CfgModel = 25;
        c.CfgComPort = 3;
        c.CfgId = 2;
        c.CfgPath = t.exchangeDir;
        c.CfgIP = "192.168.1.10";
        c.CfgTcpPort = 9100;
        c.CfgLog = true;
        c.CfgNoTest = false;
    }

    // Opens the dialog as a caller would, with a new presenter that replaces the previous one. The
    // callbacks write into the fixture, so a test can check what happened while the dialog was
    // loading and not just how it ended.
    ConfiguraPresenter& apri() {
        p = std::make_unique<ConfiguraPresenter>(
            t.ctx, comm1,
            [this] {
                // Noted at the moment the ports are asked for, because the presenter may have
                // opened the port again by the time apri returns.
                portaApertaDuranteElenco = comm1.PortOpen();
                return porte;
            },
            cartella, [this] { ++aliquoteAperte; });
        // Has to be set before Form_Load, which already redraws once to show the message frame.
        p->ridisegna = [this] {
            ++ridisegni;
            // Sampled during the redraw, as the frame is hidden again when loading ends.
            messaggioVisibile = p->stato().frMSG.visible && p->stato().visible;
        };
        p->Form_Load();
        p->Form_Show();
        return *p;
    }
    const StatoConfigura& s() const { return p->stato(); }

    void ini(const std::string& chiave, const std::string& valore) {
        ScriviIni(chiave, valore, t.ctx.iniPath(), "CONFIG");
    }
    std::string iniLetto(const std::string& chiave) {
        return LeggiIni(chiave, "<assente>", t.ctx.iniPath(), "CONFIG");
    }
    // An absent file and an empty one both give "", which is what the tests that must save nothing
    // compare with.
    std::string iniTesto() {
        return t.tmp.exists("prog/QUILMERA2.INI") ? t.tmp.read("prog/QUILMERA2.INI") : std::string();
    }
    // The value as the store wrote it (its reader drops the leading blank of a number).
    std::string impostazione(const std::string& chiave) {
        // Searches the store's file directly. The line break in front of the key keeps "ID" from
        // matching the end of a longer key, and the value runs up to the next CR or LF: "\nMODEL=
        // 27\r\n" gives " 27", blank included.
        const std::string file = t.settings.fileFor("QUILMERA2");
        if (!std::filesystem::exists(file)) return "<assente>";
        // TempDir::read takes a name relative to its folder, so the folder's path and the slash
        // after it are cut off.
        const std::string testo = t.tmp.read(file.substr(t.tmp.path().size() + 1));
        const std::string cerca = "\n" + chiave + "=";
        const std::size_t inizio = testo.find(cerca);
        if (inizio == std::string::npos) return "<assente>";
        const std::size_t valore = inizio + cerca.size();
        return testo.substr(valore, testo.find_first_of("\r\n", valore) - valore);
    }
    // The list position of a model number, or -1 when the list lacks it; seleziona takes -1 as no
    // selection.
    int indiceModello(int modello) const {
        const auto& d = s().lstModelli.data;
        auto it = std::find(d.begin(), d.end(), modello);
        return it == d.end() ? -1 : static_cast<int>(it - d.begin());
    }
    void scegliModello(int modello) { p->seleziona(&StatoConfigura::lstModelli, indiceModello(modello)); }

    // The order of these members counts: `comm1` is built from `t` and `registro`, and `p`, which
    // refers to the others, comes last so that it is destroyed first.
    TestContext t;
    std::vector<std::string> registro;
    test::RecordingSerialControl comm1{t.ctx.iniPath(), t.clock, registro};
    std::vector<std::string> porte{"COM1", "COM3", "COM10"};
    FakeCartella cartella;
    int aliquoteAperte = 0;
    int ridisegni = 0;
    bool messaggioVisibile = false;
    // Starts as true, so a false afterwards proves both that the ports were listed and that the
    // port was closed then.
    bool portaApertaDuranteElenco = true;
    std::unique_ptr<ConfiguraPresenter> p;
};

// ---------------------------------------------------------------- filling

TEST_F(ConfiguraTest, FillsFromTheConfigurationValuesAndTheIniOptions) {
    // Six options come from the INI file, the rest from the Config set by the fixture. The values
    // differ from the dialog's defaults where that is possible, so a field that was never filled
    // would show.
    ini("WR_STATO_RT", "2");
    ini("WR_STATO_RT_ON_VOID", "1");
    ini("LOGLENGTH", "100000");
    ini("SILENT", "1.0");
    ini("IN_RT_MODE", "1");
    ini("SYNCMODE", "2");
    t.ctx.cfg.CfgNoTest = true;
    apri();

    EXPECT_EQ(s().Tag, "KO");
    EXPECT_EQ(ridisegni, 1);
    EXPECT_TRUE(messaggioVisibile) << "the message frame covers the dialog while the ports are listed";
    EXPECT_FALSE(s().frMSG.visible);
    EXPECT_EQ(s().frMSG.text, "VERIFICA PORTE IN CORSO");
    EXPECT_EQ(s().titolo, "Configurazione Quilmera 2");

    EXPECT_EQ(s().lstCom.items, (std::vector<std::string>{"COM1", "COM3", "COM10"}));
    EXPECT_EQ(s().lstCom.data, (std::vector<int>{1, 3, 10}));
    // The stored number is looked up among the ports' numbers: 3 is found at position 1, behind
    // COM1.
    EXPECT_EQ(s().lstCom.selected, 1);
    EXPECT_EQ(s().lstModelli.items.size(), 43u);
    EXPECT_EQ(s().lstModelli.text(), "Epson FP 90 / 260");
    EXPECT_EQ(s().lbInterface.text, cp(kSerialLabel));
    EXPECT_TRUE(s().lstCom.visible);
    EXPECT_FALSE(s().txIP.visible);
    EXPECT_FALSE(s().cmdReparti.visible);

    EXPECT_EQ(s().ls_WR_STATO_RT_mode.selected, 2);
    EXPECT_TRUE(s().ckLastScoOnVoid.enabled);
    EXPECT_TRUE(s().ckLastScoOnVoid.checked);
    // The list counts in thousands, so LOGLENGTH 100000 selects "100".
    EXPECT_EQ(s().lsLogSize.text(), "100");
    EXPECT_TRUE(s().ckSilent.checked);
    EXPECT_TRUE(s().ckInRtMode.checked);
    EXPECT_FALSE(s().ckSYNC.checked) << "only the number 1 checks SYNC";

    EXPECT_EQ(s().lstID.items, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(s().lstID.selected, 2);
    EXPECT_EQ(s().txPathScontino.text, t.exchangeDir);
    EXPECT_EQ(s().txIP.text, "192.168.1.10");
    EXPECT_EQ(s().txTcpPort.text, "9100");
    EXPECT_TRUE(s().ckLog.checked);
    EXPECT_TRUE(s().ckNoTest.checked);
}

TEST_F(ConfiguraTest, WithoutIniFileTheOptionsTakeTheDialogsDefaults) {
    apri();
    // With the key absent the mode falls to 1, and a mode other than 0 is what enables the void
    // box on the next line.
    EXPECT_EQ(s().ls_WR_STATO_RT_mode.selected, 1);
    EXPECT_TRUE(s().ckLastScoOnVoid.enabled);
    EXPECT_FALSE(s().ckLastScoOnVoid.checked);
    EXPECT_EQ(s().lsLogSize.text(), "20") << "LOGLENGTH is read with 20000 here";
    EXPECT_FALSE(s().ckSilent.checked);
    EXPECT_TRUE(s().ckInRtMode.checked) << "an absent IN_RT_MODE reads as on, as at start-up";
    EXPECT_FALSE(s().ckSYNC.checked);
}

TEST_F(ConfiguraTest, LogSizeEntryFollowsLogLength) {
    struct Caso {
        const char* valore;
        std::string atteso;
        std::size_t voci;
    };
    // The value is rounded to a whole number and shown in thousands: "40000.4" becomes 40000 and
    // selects "40". 123456 matches none of the six fixed entries, so a seventh, "123,46", is added
    // and selected. Text reads as 0, which is the entry without a limit.
    const Caso casi[] = {
        {"0", "(nessun limite)", 6},  {"20000", "20", 6},          {"100000", "100", 6},
        {"500000", "500", 6},         {"123456", "123,46", 7},     {"abc", "(nessun limite)", 6},
        {"40000.4", "40", 6},         {"99999999999", "20", 6},  // not a 32-bit number: the step is skipped
    };
    for (const Caso& c : casi) {
        ini("LOGLENGTH", c.valore);
        // A new presenter for each case, so an entry added for one value does not count in the
        // next.
        apri();
        EXPECT_EQ(s().lsLogSize.text(), c.atteso) << c.valore;
        EXPECT_EQ(s().lsLogSize.items.size(), c.voci) << c.valore;
    }
}

TEST_F(ConfiguraTest, LastScoModeAndItsVoidBox) {
    struct Caso {
        const char* modo;  // nullptr: key absent
        const char* suAnnullo;
        int indice;
        bool abilitata, spuntata;
    };
    // The mode is rounded ("1.6" selects 2), text reads as 0, 7 falls back to 1 and -1 selects
    // nothing. The void box is enabled for modes 1 and 2, and its mark is loaded just then: with
    // mode 0 the stored "1" leaves it clear.
    const Caso casi[] = {
        {"0", "1", 0, false, false},  {"1", "1", 1, true, true},      {"2", "1.0", 2, true, true},
        {"7", "1", 1, true, true},    {"-1", "1", -1, false, false},  {"1", "2", 1, true, false},
        {nullptr, "1", 1, true, true}, {"1.6", "1", 2, true, true},   {"abc", "1", 0, false, false},
    };
    for (const Caso& c : casi) {
        // Without this the null case would still find the mode written by the case before it.
        std::filesystem::remove(t.ctx.iniPath());
        if (c.modo) ini("WR_STATO_RT", c.modo);
        ini("WR_STATO_RT_ON_VOID", c.suAnnullo);
        apri();
        const std::string caso = std::string(c.modo ? c.modo : "(absent)") + "/" + c.suAnnullo;
        EXPECT_EQ(s().ls_WR_STATO_RT_mode.selected, c.indice) << caso;
        EXPECT_EQ(s().ckLastScoOnVoid.enabled, c.abilitata) << caso;
        EXPECT_EQ(s().ckLastScoOnVoid.checked, c.spuntata) << caso;
    }
}

TEST_F(ConfiguraTest, OptionBoxesAreCheckedOnlyByTheNumberOne) {
    // The comparison is by number and not by text, so "1.0", "01" and " 1" check a box too, while
    // other non-zero numbers such as "2" and "-1" do not.
    const std::pair<const char*, bool> casi[] = {{"1", true},   {"1.0", true},  {"01", true}, {"2", false},
                                                 {"0", false},  {"abc", false}, {" 1", true}, {"-1", false}};
    for (const auto& [valore, spuntata] : casi) {
        for (const char* chiave : {"SILENT", "IN_RT_MODE", "SYNCMODE"}) ini(chiave, valore);
        apri();
        EXPECT_EQ(s().ckSilent.checked, spuntata) << valore;
        EXPECT_EQ(s().ckInRtMode.checked, spuntata) << valore;
        EXPECT_EQ(s().ckSYNC.checked, spuntata) << valore;
    }
}

TEST_F(ConfiguraTest, AModelNotOfferedLeavesTheDesignedInterface) {
    // None of these numbers is in the model list. With nothing selected the model rule does not
    // run, so the serial list and both network boxes show together, which no offered model does.
    for (std::int16_t modello : {std::int16_t(-1), std::int16_t(39), std::int16_t(4)}) {
        t.ctx.cfg.CfgModel = modello;
        apri();
        EXPECT_EQ(s().lstModelli.selected, -1) << modello;
        EXPECT_FALSE(s().cmdReparti.visible);
        EXPECT_EQ(s().lbInterface.text, cp(kSerialLabelDesigned));
        EXPECT_TRUE(s().lbInterface.visible && s().lstCom.visible && s().txIP.visible && s().txTcpPort.visible);
    }
}

TEST_F(ConfiguraTest, AStoredPortThatIsNotPresentSelectsNone) {
    // `porte` holds 1, 3 and 10. A number that is missing must select nothing; picking a neighbour
    // would quietly move the register to another port at the next save.
    for (std::int16_t porta : {std::int16_t(0), std::int16_t(2), std::int16_t(4)}) {
        t.ctx.cfg.CfgComPort = porta;
        apri();
        EXPECT_EQ(s().lstCom.selected, -1) << porta;
    }
    // With no ports at all even the valid number 3 finds nothing to select.
    porte.clear();
    t.ctx.cfg.CfgComPort = 3;
    apri();
    EXPECT_TRUE(s().lstCom.items.empty());
    EXPECT_EQ(s().lstCom.selected, -1);
}

TEST_F(ConfiguraTest, AnOpenPortIsClosedWhileThePortsAreListedAndGivenBack) {
    // Port 4 is open before the dialog starts, as if the server were using it.
    comm1.preset(true, 4, "19200,E,7,1");
    apri();
    EXPECT_FALSE(portaApertaDuranteElenco);
    // The order is part of the check: the port is closed first, then its settings and number are
    // put back, and it is opened again last, once it has both.
    EXPECT_EQ(registro, (std::vector<std::string>{"PortOpen=False", "Settings=19200,E,7,1", "CommPort=4",
                                                  "PortOpen=True"}));
    EXPECT_TRUE(comm1.PortOpen());

    registro.clear();
    comm1.preset(false, 2, "9600,N,8,1");
    apri();
    // A port that was closed gets its settings and number back as well, but is neither closed nor
    // opened.
    EXPECT_EQ(registro, (std::vector<std::string>{"Settings=9600,N,8,1", "CommPort=2"}));
    EXPECT_FALSE(comm1.PortOpen());
}

TEST_F(ConfiguraTest, APortThatCannotBeReopenedStopsTheFilling) {
    comm1.preset(true, 4, "9600,N,8,1");
    // The failure is keyed by the text the fake port logs for the operation, so closing works and
    // the reopening that follows the listing throws.
    comm1.failures.emplace("PortOpen=True", RunError(8002, "Invalid port number"));
    t.ui.expect("Errore: 8002", IDOK, "config.load-error");
    // Built by hand because apri would also call Form_Show, and the dialog is checked here as
    // Form_Load leaves it.
    p = std::make_unique<ConfiguraPresenter>(t.ctx, comm1, [this] { return porte; }, cartella, [] {});
    p->Form_Load();
    EXPECT_TRUE(t.ui.allAnswered());
    // The operator's box carries the error number, the log its text.
    EXPECT_NE(t.logText().find("Errore: Invalid port number"), std::string::npos);
    EXPECT_TRUE(s().lstModelli.items.empty()) << "the later steps are skipped";
    EXPECT_TRUE(s().txPathScontino.text.empty());
    EXPECT_FALSE(s().visible);
    EXPECT_FALSE(s().frMSG.visible) << "what did fill can be seen, and the dialog cancelled";
    p->cmdAnnulla_Click();
    EXPECT_EQ(s().Tag, "KO");
}

TEST_F(ConfiguraTest, ARegisterNumberOutsideTheListStopsTheLastSteps) {
    t.ctx.cfg.CfgId = 12;
    // The list offers 0 to 9, so selecting 12 raises error 380. The model list is filled before
    // that step and the path after it, which is why one stands below and the other is empty.
    t.ui.expect("Errore: 380", IDOK, "config.load-error");
    apri();
    EXPECT_TRUE(t.ui.allAnswered());
    EXPECT_EQ(s().lstID.selected, -1);
    EXPECT_TRUE(s().txPathScontino.text.empty());
    EXPECT_EQ(s().lstModelli.text(), "Epson FP 90 / 260") << "the earlier steps stand";
}

// ---------------------------------------------------------------- the model rule

struct ModelloAtteso {
    // One row of the expected model list: the text shown, the number saved for it, and which
    // connection fields the model brings up. Both the list's order and the model rule are tested
    // from these rows.
    const char* nome;
    int modello;
    char campo;  // 'N' none, 'S' serial port, 'E' IP + editable "9100", '8' IP + fixed "80",
                 // '2' IP + editable "23", '1' IP + fixed "9101"
};

// The list as the operator sees it, in its order.
const ModelloAtteso kModelli[] = {
    {"Video (test)", 0, 'N'},
    {"Stampante", 999, 'N'},
    {"COMPASS", 13, 'S'},
    {"CUSTOM Ethernet", 27, 'E'},
    {"CUSTOM_KUBE (Em. Sarema)", 19, 'S'},
    {"CUSTOM Stamp. fiscale", 20, 'S'},
    {"CUSTOM RT Rs232", 40, 'S'},
    {"DATAPROCESS", 5, 'S'},
    {"DITRON", 1, 'S'},
    {"DITRON_ECO", 10, 'S'},
    {"DITRON_CASIO", 17, 'S'},
    {"DITRON_2014", 29, 'S'},
    {"DITRON REST", 32, '8'},
    {"DITRON WinECR", 31, 'N'},
    {"Epson FP 90 / 260", 25, 'S'},
    {"Epson Intelligent", 30, '8'},
    {"Epson RT RS232", 46, 'S'},
    {"FASY", 12, 'S'},
    {"FASY_EKO", 14, 'S'},
    {"Italiana Macchi S750 / A2500", 23, 'S'},
    {"Micrelec (SF20 RT)", 26, 'S'},
    {"Micrelec (LAN RT)", 45, '1'},
    {"Micrelec (LAN RT 1.4)", 47, '1'},
    {"Micrelec LAN G100", 49, '1'},
    {"Micrelec RS232 G100", 50, 'S'},
    {"OLIVETTI ELA 1.6", 9, 'S'},
    {"OLIVETTI ELA 2.0", 15, 'S'},
    {"OLIVETTI ELA GEST 1.6 ELA 2.5 (RT) RS232", 35, 'S'},
    {"OLIVETTI ELA GEST 1.6 ELA 2.5 (RT) TCP", 36, 'E'},
    {"OLIVETTI ELA GEST 1.6 ELA 2.5 RT 1.5 RS232", 43, 'S'},
    {"OLIVETTI ELA GEST 1.6 ELA 2.5 RT 1.5 TCP", 44, 'E'},
    {"RCH PRINTF", 34, 'S'},
    {"RCH PRINTF LAN", 41, '2'},
    {"RCH PRINT! / PRINTF Web Service", 48, '2'},
    {"RCH mod. Onda", 22, 'S'},
    {"SAREMA", 3, 'S'},
    {"SFERA", 8, 'S'},
    {"SWEDA", 2, 'S'},
    {"SWEDA 5000", 11, 'S'},
    {"SWEDA SW204", 21, 'S'},
    {"SWEDA Master", 24, 'S'},
    {"Xon / Xoff RT", 33, 'S'},
    {"WINCOR-NIXDORF (SID)", 7, 'S'},
};

TEST_F(ConfiguraTest, TheModelListInItsOrder) {
    apri();
    // Fatal on purpose: the loop below indexes the presenter's list by the size of the table.
    ASSERT_EQ(s().lstModelli.items.size(), std::size(kModelli));
    for (std::size_t i = 0; i < std::size(kModelli); ++i) {
        EXPECT_EQ(s().lstModelli.items[i], kModelli[i].nome) << i;
        EXPECT_EQ(s().lstModelli.data[i], kModelli[i].modello) << kModelli[i].nome;
    }
}

TEST_F(ConfiguraTest, TheModelRuleForEveryModel) {
    // Each model is selected after a serial one and after a network one, with a stored port
    // below 1000 and one above, so that every field's change is seen.
    for (std::int32_t memorizzata : {80, 5000}) {
        t.ctx.cfg.CfgTcpPort = memorizzata;
        for (int prima : {25, 30}) {
            for (const ModelloAtteso& m : kModelli) {
                apri();
                // "4242" is neither the stored port nor one the rule puts in, so finding it later
                // means the box was left alone.
                p->impostaTesto(&StatoConfigura::txTcpPort, "4242");
                scegliModello(prima);
                // Typed again because choosing model 30 has just replaced it with "80".
                p->impostaTesto(&StatoConfigura::txTcpPort, "4242");
                p->impostaTesto(&StatoConfigura::txIP, "10.1.1.1");
                // Entry 2 is not the one opening selected, so a rule that reset the port list
                // would be noticed.
                p->seleziona(&StatoConfigura::lstCom, 2);
                scegliModello(m.modello);
                const std::string caso =
                    std::string(m.nome) + " after " + std::to_string(prima) + ", stored " + std::to_string(memorizzata);

                EXPECT_EQ(s().cmdReparti.visible, m.modello == 9) << caso;
                EXPECT_EQ(s().lstCom.selected, 2) << caso << ": the rule never touches the port selection";
                EXPECT_EQ(s().txIP.text, "10.1.1.1") << caso;
                // Network models show the address and port boxes, serial ones the port list; the
                // label is shared, so its text has to change with them.
                const bool rete = m.campo != 'N' && m.campo != 'S';
                EXPECT_EQ(s().lbInterface.visible, m.campo != 'N') << caso;
                EXPECT_EQ(s().lstCom.visible, m.campo == 'S') << caso;
                EXPECT_EQ(s().txIP.visible, rete) << caso;
                EXPECT_EQ(s().txTcpPort.visible, rete) << caso;
                if (m.campo != 'N') {
                    EXPECT_EQ(s().lbInterface.text, rete ? std::string(kIpLabel) : cp(kSerialLabel)) << caso;
                }
                std::string porta = "4242";
                // Model 30 leaves the port box disabled and model 25 leaves it enabled. A
                // following model without a port box must pass that state on.
                bool abilitata = prima != 30;  // models without a port box leave it as it was
                switch (m.campo) {
                    // The stored port decides here, not the one in the box: with 80 stored the box
                    // turns to "9100", with 5000 stored the typed "4242" stays.
                    case 'E': porta = memorizzata < 1000 ? "9100" : "4242"; abilitata = true; break;
                    case '8': porta = "80"; abilitata = false; break;
                    case '2': porta = "23"; abilitata = true; break;
                    case '1': porta = "9101"; abilitata = false; break;
                    default: break;
                }
                EXPECT_EQ(s().txTcpPort.text, porta) << caso;
                EXPECT_EQ(s().txTcpPort.enabled, abilitata) << caso;
            }
        }
    }
}

TEST_F(ConfiguraTest, AFixedPortStaysInTheBoxOfTheNextModel) {
    t.ctx.cfg.CfgTcpPort = 9100;
    apri();
    // Model 30 writes "80" and locks the box. Model 27 then unlocks it, but with 9100 stored it
    // puts in no port of its own, so the "80" remains.
    scegliModello(30);
    scegliModello(27);
    EXPECT_EQ(s().txTcpPort.text, "80");
    EXPECT_TRUE(s().txTcpPort.enabled);
}

TEST_F(ConfiguraTest, AtOpeningThePortBoxShowsTheStoredPort) {
    t.ctx.cfg.CfgModel = 30;
    // For model 30 the rule writes "80" and locks the box, after which filling puts the stored
    // 9100 there. The box stays locked, so that value cannot be edited until another model is
    // chosen.
    t.ctx.cfg.CfgTcpPort = 9100;
    apri();
    EXPECT_EQ(s().txTcpPort.text, "9100");
    EXPECT_FALSE(s().txTcpPort.enabled);
    t.ctx.cfg.CfgModel = 27;
    // The other way round: a stored 80 makes the rule write "9100", and filling then brings the 80
    // back.
    t.ctx.cfg.CfgTcpPort = 80;
    apri();
    EXPECT_EQ(s().txTcpPort.text, "80") << "the stored port comes after the rule";
}

TEST_F(ConfiguraTest, TheLastScoModeEnablesTheVoidBoxWithoutTouchingItsMark) {
    ini("WR_STATO_RT_ON_VOID", "1");
    apri();
    ASSERT_TRUE(s().ckLastScoOnVoid.checked);
    p->seleziona(&StatoConfigura::ls_WR_STATO_RT_mode, 0);
    EXPECT_FALSE(s().ckLastScoOnVoid.enabled);
    // The mark outlives the disabling, so going through mode 0 and back loses nothing. Whether it
    // counts is settled when saving.
    EXPECT_TRUE(s().ckLastScoOnVoid.checked);
    p->seleziona(&StatoConfigura::ls_WR_STATO_RT_mode, 2);
    EXPECT_TRUE(s().ckLastScoOnVoid.enabled);
}

// ---------------------------------------------------------------- buttons other than OK

TEST_F(ConfiguraTest, TheFolderPickerReplacesThePathUnlessCancelled) {
    apri();
    cartella.risposta = "/srv/scambio";
    p->cmdPath_Click();
    EXPECT_EQ(s().txPathScontino.text, "/srv/scambio");
    // An empty answer is a cancelled picker and must not wipe the path already in the box.
    cartella.risposta.clear();
    p->cmdPath_Click();
    EXPECT_EQ(s().txPathScontino.text, "/srv/scambio");
    EXPECT_EQ(cartella.titoli, std::vector<std::string>(2, "Selezionare il percorso del file dello scontrino"));
}

TEST_F(ConfiguraTest, TheDepartmentsButtonOpensTheVatRateDialog) {
    // Model 9 is the one entry for which the button is shown. The presenter does not open the
    // second dialog itself but calls back, which the fixture counts.
    t.ctx.cfg.CfgModel = 9;
    apri();
    EXPECT_TRUE(s().cmdReparti.visible);
    p->cmdReparti_Click();
    EXPECT_EQ(aliquoteAperte, 1);
}

TEST_F(ConfiguraTest, CancelSavesNothing) {
    apri();
    // Changes are made first, so the checks below show them being dropped and not merely absent.
    scegliModello(27);
    p->impostaTesto(&StatoConfigura::txIP, "10.0.0.1");
    p->cmdAnnulla_Click();
    EXPECT_EQ(s().Tag, "KO");
    EXPECT_FALSE(s().visible);
    // Opening alone must not create the INI file with default values either.
    EXPECT_EQ(iniTesto(), "");
    EXPECT_EQ(impostazione("MODEL"), "<assente>");
    EXPECT_EQ(t.ctx.cfg.CfgModel, 25);
}

// ---------------------------------------------------------------- checks

TEST_F(ConfiguraTest, ChecksRefuseWithTheirMessageAndSaveNothing) {
    const std::string ip = cp("L'indirizzo IP inserito non è valido");
    const std::string porta = cp("La porta TCP inserita non è valida: indicare un numero da 1 a 65535");
    // One refused entry. `campo` points to the box that is given the bad text, while the other
    // fields keep values that pass, so just one check can answer.
    struct Caso {
        int modello;  // -1: no model selected
        Campo StatoConfigura::*campo;
        const char* testo;
        int voceCom;  // the port list's entry (1 is COM3, as opened)
        std::string messaggio;
    };
    // A check applies when the model needs the field: the serial port for 25, the address for 27
    // and 45, the TCP port for 27, 36 and 41. In the second row the empty address goes unnoticed
    // because the missing model is reported first.
    const Caso casi[] = {
        {25, &StatoConfigura::txPathScontino, "   ", 1, "Inserire il percorso dello scontrino"},
        {-1, &StatoConfigura::txIP, "", 1, "Selezionare il modello del registratore di cassa"},
        {25, &StatoConfigura::txIP, "", -1, "Selezionare la porta seriale"},
        {27, &StatoConfigura::txIP, "192.168.1", 1, ip},
        {45, &StatoConfigura::txIP, "", 1, ip},
        {27, &StatoConfigura::txTcpPort, "70000", 1, porta},
        {36, &StatoConfigura::txTcpPort, "0", 1, porta},
        {41, &StatoConfigura::txTcpPort, "abc", 1, porta},  // no address check here, but a port check
    };
    for (const Caso& c : casi) {
        apri();
        // indiceModello(-1) finds no such model and returns -1 itself, which clears the selection
        // as that row needs.
        p->seleziona(&StatoConfigura::lstModelli, indiceModello(c.modello));
        // A valid address first, so that rows testing another box do not fail on this one; a row
        // about the address overwrites it on the next line.
        p->impostaTesto(&StatoConfigura::txIP, "10.0.0.1");
        p->impostaTesto(c.campo, c.testo);
        p->seleziona(&StatoConfigura::lstCom, c.voceCom);
        const std::string caso = std::to_string(c.modello) + " '" + c.testo + "'";
        t.ui.expect(c.messaggio, IDOK);
        EXPECT_FALSE(p->cmdOK_Click()) << caso;
        EXPECT_TRUE(t.ui.allAnswered()) << caso;
        EXPECT_EQ(t.ui.shown.back().text, c.messaggio) << caso;
        EXPECT_EQ(t.ui.shown.back().buttons, Buttons::Ok) << caso;
        EXPECT_EQ(s().Tag, "KO") << caso;
        EXPECT_TRUE(s().visible) << caso;
        // Nothing is cleaned between the cases, so a single value saved by one of them would also
        // fail those after it.
        EXPECT_EQ(iniTesto(), "") << caso;
        EXPECT_EQ(impostazione("MODEL"), "<assente>") << caso;
        EXPECT_EQ(t.ctx.cfg.CfgModel, 25) << caso;
    }
}

TEST_F(ConfiguraTest, ABlankPathIsLeftEmptyInItsBox) {
    apri();
    // The trimming is done on the box itself and remains after the refusal, so the operator does
    // not face a box that looks empty but holds blanks.
    p->impostaTesto(&StatoConfigura::txPathScontino, "   ");
    t.ui.expect("Inserire il percorso dello scontrino");
    p->cmdOK_Click();
    EXPECT_EQ(s().txPathScontino.text, "");
}

TEST_F(ConfiguraTest, ChecksAcceptWhatTheModelNeedsNoMore) {
    struct Caso {
        int modello;
        const char* ip;
        int porta;  // index in lstCom, -1 none
    };
    // The counterpart of the refusals: each row leaves out something that another model would
    // need. Models 41 and 48 still have to hold a valid port, which the rule supplies as "23" when
    // they are chosen.
    const Caso casi[] = {
        {41, "", -1},            // address not checked
        {48, "x", -1},           // nor here
        {0, "", -1},             // no interface at all
        {999, "", -1},
        {31, "", -1},
        {27, "010.0.0.1", -1},   // leading zeros allowed
        {25, "", 0},
    };
    for (const Caso& c : casi) {
        apri();
        scegliModello(c.modello);
        p->impostaTesto(&StatoConfigura::txIP, c.ip);
        p->seleziona(&StatoConfigura::lstCom, c.porta);
        // Called on its own, so just the checks run and no case saves anything that the next would
        // load.
        EXPECT_TRUE(p->VerificaParametri()) << c.modello;
    }
    EXPECT_TRUE(t.ui.shown.empty());
}

TEST(IsIP, DottedAddresses) {
    // A part is judged by its value, not its length: "0000255" passes, "256" and "1000" do not,
    // and twenty digits are refused rather than wrapped round. A part in the middle may be empty,
    // but the first and the last may not.
    const std::pair<const char*, bool> casi[] = {
        {"192.168.1.10", true}, {"010.0.0.1", true},   {"1..2.3", true},     {"0.0.0.0", true},
        {"255.255.255.255", true}, {"0000255.1.1.1", true},
        {"192.168.1", false},   {"192.168.1.256", false}, {".1.2.3", false},  {"1.2.3.", false},
        {"1.2.3.4.5", false},   {"10.0.0.a", false},  {"10.0.0.-1", false}, {"", false},
        {" 10.0.0.1", false},   {"1000.1.1.1", false}, {"99999999999999999999.1.1.1", false},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(IsIP(testo), atteso) << testo;
}

TEST(IsIP, NormalisedToDecimalParts) {
    const std::pair<const char*, const char*> casi[] = {
        {"010.0.0.1", "10.0.0.1"},
        {"1..2.3", "1.0.2.3"},
        {"192.168.001.010", "192.168.1.10"},
        {"0000255.00.0.7", "255.0.0.7"},
        {"192.168.1.10", "192.168.1.10"},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(NormalizzaIP(testo), atteso) << testo;
}

// ---------------------------------------------------------------- saving

TEST_F(ConfiguraTest, OkSavesTheIniOptionsAndTheSettingsStore) {
    apri();
    scegliModello(27);
    p->impostaTesto(&StatoConfigura::txIP, " 010.0.0.1 ");
    p->impostaTesto(&StatoConfigura::txTcpPort, "9101");
    p->seleziona(&StatoConfigura::lstID, 4);
    // Trimming takes the blanks off both ends but keeps the final slash.
    p->impostaTesto(&StatoConfigura::txPathScontino, "  " + t.exchangeDir + "/  ");
    p->seleziona(&StatoConfigura::ls_WR_STATO_RT_mode, 2);
    p->impostaSpunta(&StatoConfigura::ckLastScoOnVoid, true);
    p->impostaSpunta(&StatoConfigura::ckSilent, true);
    p->impostaSpunta(&StatoConfigura::ckSYNC, true);
    p->seleziona(&StatoConfigura::lsLogSize, 3);  // "100"
    p->impostaSpunta(&StatoConfigura::ckLog, false);
    p->impostaSpunta(&StatoConfigura::ckNoTest, true);
    p->impostaSpunta(&StatoConfigura::ckInRtMode, true);

    ASSERT_TRUE(p->cmdOK_Click());
    EXPECT_TRUE(t.ui.shown.empty());
    EXPECT_EQ(s().Tag, "OK");
    EXPECT_FALSE(s().visible);

    // The whole file is compared, so the order of the keys counts as well. Numbers are written
    // with a blank where a minus would stand (" 2"), while the marks are written as a bare "1".
    EXPECT_EQ(iniTesto(),
              "[CONFIG]\r\nWR_STATO_RT= 2\r\nSILENT=1\r\nLOGLENGTH= 100000\r\nSYNCMODE=1\r\nWR_STATO_RT_ON_VOID=1\r\n"
              "IN_RT_MODE=1\r\n");

    // The store follows the same habit for its numbers and uses Y and N for its marks. The
    // presenter was opened with other values for most of these, so they come from the boxes.
    const std::pair<const char*, std::string> salvate[] = {
        {"MODEL", " 27"}, {"COMPORT", " 3"}, {"ID", " 4"},        {"PATH", t.exchangeDir + "/"},
        {"LOG", "N"},     {"NOTEST", "Y"},   {"IP", "10.0.0.1"}, {"TCPPORT", " 9101"},
    };
    for (const auto& [chiave, valore] : salvate) EXPECT_EQ(impostazione(chiave), valore) << chiave;

    const Config& c = t.ctx.cfg;
    // Saving also updates the running Config, so the server need not read the files again to see
    // the new values.
    EXPECT_EQ(c.CfgModel, 27);
    EXPECT_EQ(c.CfgComPort, 3) << "the hidden port list still gives its selection";
    EXPECT_EQ(c.CfgId, 4);
    EXPECT_EQ(c.CfgPath, t.exchangeDir + "/");
    EXPECT_EQ(c.CfgIP, "10.0.0.1");
    EXPECT_EQ(c.CfgTcpPort, 9101);
    EXPECT_FALSE(c.CfgLog);
    EXPECT_TRUE(c.CfgNoTest);
    EXPECT_EQ(c.CfgWrStatoRT, 2);
    EXPECT_TRUE(c.CfgWrStatoRTOnVoid);
    EXPECT_TRUE(c.CfgSilent);
    EXPECT_TRUE(c.CfgSyncMode);
    // The entry "100" is multiplied back to 100000 and takes effect in the open log at once.
    EXPECT_EQ(t.ctx.LogFile->MaxLogLength, 100000);
    // Both names are rebuilt from the new folder and number; the path already ends in a slash, so
    // no second one is added.
    EXPECT_EQ(t.ctx.FileScontrino, t.exchangeDir + "/SCONTR4.TXT");
    EXPECT_EQ(t.ctx.FileRes, t.exchangeDir + "/RESULT4.RES");
    EXPECT_TRUE(t.reg.calls.empty()) << "start-up runs again in the caller, not here";
}

// The RT box is saved as IN_RT_MODE and reads back as start-up reads the key.
TEST_F(ConfiguraTest, TheRtBoxIsSavedAsStartUpReadsIt) {
    // The values alternate so that each round changes what the one before it saved. The first one
    // expects a checked box because no INI file exists yet and an absent key reads as on.
    for (bool spuntata : {false, true, false}) {
        SCOPED_TRACE(spuntata);
        apri();
        EXPECT_EQ(s().ckInRtMode.checked, !spuntata) << "as the last save left it";
        p->impostaSpunta(&StatoConfigura::ckInRtMode, spuntata);
        ASSERT_TRUE(p->cmdOK_Click());
        EXPECT_EQ(iniLetto("IN_RT_MODE"), spuntata ? "1" : "0");
        // LeggiModoRT is asked directly, as the key is of use just when its reader and this box
        // agree on it.
        EXPECT_EQ(LeggiModoRT(t.ctx.iniPath()), spuntata);
    }
}

TEST_F(ConfiguraTest, TheReceiptFileNameWithAndWithoutAFinalSlash) {
    // The folder need not exist: saving puts the name together without touching the path on disk.
    for (const std::string& cartella : {std::string("/dati"), std::string("/dati/")}) {
        apri();
        p->seleziona(&StatoConfigura::lstID, 3);
        p->impostaTesto(&StatoConfigura::txPathScontino, cartella);
        ASSERT_TRUE(p->cmdOK_Click());
        EXPECT_EQ(t.ctx.FileScontrino, "/dati/SCONTR3.TXT") << cartella;
    }
}

TEST_F(ConfiguraTest, SavedLogLengthAndLastScoKeys) {
    struct Caso {
        const char* loglength;  // in the INI before opening
        int voce;               // lsLogSize entry chosen
        int modo;               // ls_WR_STATO_RT_mode entry chosen
        bool suAnnullo;
        const char* attesoLog;
        std::int32_t massimo;
        const char* attesoModo;
        const char* attesoAnnullo;
    };
    // Saving takes the entry's text back to a number times 1000. An entry made for 123456 shows
    // "123,46", is read up to the comma as 123 and so returns as 123000. A mode of -1 fills the
    // sign's place, which is why it has no leading blank.
    const Caso casi[] = {
        {nullptr, 0, 1, false, " 0", 0, " 1", "0"},               // "(nessun limite)"
        {nullptr, 5, 1, true, " 500000", 500000, " 1", "1"},
        {"123456", 6, 1, false, " 123000", 123000, " 1", "0"},   // "123,46" reads 123
        {nullptr, 1, 0, true, " 20000", 20000, " 0", "0"},        // mode 0 clears the void mark
        {nullptr, 2, -1, true, " 40000", 40000, "-1", "0"},
    };
    for (const Caso& c : casi) {
        // Entry 6 exists just when LOGLENGTH holds an unusual value, so every case starts without
        // the keys saved by the last one.
        std::filesystem::remove(t.ctx.iniPath());
        if (c.loglength) ini("LOGLENGTH", c.loglength);
        apri();
        p->seleziona(&StatoConfigura::lsLogSize, c.voce);
        // Set before the mode, because choosing mode 0 disables the box while its mark stays on.
        p->impostaSpunta(&StatoConfigura::ckLastScoOnVoid, c.suAnnullo);
        p->seleziona(&StatoConfigura::ls_WR_STATO_RT_mode, c.modo);
        ASSERT_TRUE(p->cmdOK_Click());
        const std::string testo = iniTesto();
        const std::string caso = s().lsLogSize.items[static_cast<std::size_t>(c.voce)];
        EXPECT_NE(testo.find(std::string("LOGLENGTH=") + c.attesoLog + "\r\n"), std::string::npos) << caso;
        // The "=" in the search text keeps it from matching WR_STATO_RT_ON_VOID, which begins in
        // the same way.
        EXPECT_NE(testo.find(std::string("WR_STATO_RT=") + c.attesoModo + "\r\n"), std::string::npos) << caso;
        EXPECT_NE(testo.find(std::string("WR_STATO_RT_ON_VOID=") + c.attesoAnnullo + "\r\n"), std::string::npos)
            << caso;
        EXPECT_EQ(t.ctx.LogFile->MaxLogLength, c.massimo) << caso;
        EXPECT_EQ(t.ctx.cfg.CfgWrStatoRT, c.modo) << caso;
        EXPECT_EQ(t.ctx.cfg.CfgWrStatoRTOnVoid, c.modo != 0 && c.suAnnullo) << caso;
    }
}

TEST_F(ConfiguraTest, AHiddenPortBoxWithNoPortKeepsTheStoredPort) {
    apri();
    scegliModello(27);
    // 99999 is above 65535, so it would be refused if the box were still in view. Model 25 hides
    // it, which skips the check, and saving then falls back on the stored 9100 instead of taking
    // the number.
    p->impostaTesto(&StatoConfigura::txTcpPort, "99999");
    scegliModello(25);
    ASSERT_TRUE(p->cmdOK_Click());
    EXPECT_EQ(t.ctx.cfg.CfgTcpPort, 9100);
    EXPECT_EQ(impostazione("TCPPORT"), " 9100");
}

TEST_F(ConfiguraTest, AnAddressThatIsNoAddressIsSavedAsTyped) {
    apri();
    // Model 41 does not have its address checked, so a host name gets as far as saving. The blanks
    // are trimmed, but the text is not normalised, since it has no decimal parts.
    scegliModello(41);
    p->impostaTesto(&StatoConfigura::txIP, " stampante.locale ");
    ASSERT_TRUE(p->cmdOK_Click());
    EXPECT_EQ(impostazione("IP"), "stampante.locale");
}

TEST_F(ConfiguraTest, ASettingsStoreThatRefusesKeepsTheDialogOpen) {
    // The store cannot create its folder where a file already stands.
    std::filesystem::create_directories(t.tmp.file("config"));
    t.tmp.write("config/QUILMERA2", "");
    apri();
    // These three changes are carried out before the settings store is written, so they show how
    // far a failed save gets.
    p->impostaSpunta(&StatoConfigura::ckSYNC, true);
    p->seleziona(&StatoConfigura::lsLogSize, 4);  // "200"
    p->impostaSpunta(&StatoConfigura::ckNoTest, true);
    t.ui.expect("", IDOK);
    EXPECT_FALSE(p->cmdOK_Click());
    ASSERT_TRUE(t.ui.allAnswered());
    // The middle of the message depends on the error, so just its fixed beginning and end are
    // compared.
    const std::string box = t.ui.shown.back().text;
    EXPECT_EQ(box.rfind("ERRORE ", 0), 0u) << box;
    EXPECT_NE(box.find(" salvando la configurazione"), std::string::npos) << box;
    // The tag turns to "OK" after the last step alone, so a caller that tests it does not take the
    // half-done save for a finished one.
    EXPECT_EQ(s().Tag, "KO");
    EXPECT_TRUE(s().visible);
    EXPECT_EQ(iniLetto("SYNCMODE"), "1") << "the [CONFIG] keys are already written";
    // Entry 4 is "200", and the running log has taken the new length although the save as a whole
    // failed.
    EXPECT_EQ(t.ctx.LogFile->MaxLogLength, 200000);
    EXPECT_TRUE(t.reg.noTest) << "the facade takes the new no-test flag";
}

}  // namespace
}  // namespace q2::config_ui

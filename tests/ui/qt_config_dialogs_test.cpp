/*
 * Drives the configuration dialog and the VAT rate dialog as real Qt widgets and checks what they
 * show, what they pass to the presenter's state and what ends up in the settings. Controls are
 * reached by object name, so renaming one in a dialog breaks these tests. A modal run has a fixed
 * order: the test queues an action first, then calls esegui or showModal, which blocks until that
 * action clicks or types something that ends the dialog. The fixtures own the context, the
 * recorded serial control and the fakes, and each dialog is a local of its test, so it is gone
 * before them.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/ini.h"
#include "support/recording_serial_control.h"
#include "support/test_context.h"
#include "ui/config/qt_aliquote_dialog.h"
#include "ui/config/qt_configura_dialog.h"
#include "ui/qt_test_app.h"

namespace q2::config_ui {
namespace {

// A control of a dialog by its name.
template <typename W>
W* w(QWidget* dialogo, const char* nome) {
    // A missing control is reported with its name and null is still returned, because a fatal
    // assertion cannot be used in a function that returns a value.
    W* trovato = dialogo->findChild<W*>(nome);
    EXPECT_NE(trovato, nullptr) << nome;
    return trovato;
}

// Runs `azione` once the event loop of the next modal window is running.
void quandoModale(std::function<void()> azione) { test::onNextTurn(std::move(azione)); }

// Stands in for the folder picker: it ignores the starting folder and at once returns what the
// test put in risposta.
class FakeCartella : public SelettoreCartella {
public:
    std::string risposta;
    std::string SfogliaCartella(const std::string&) override { return risposta; }
};

// The operator's boxes as real message boxes, answered OK by a "user" once each is the
// modal window on top.
class BoxReali : public OperatorUi {
public:
    std::vector<std::string> testi;
    bool eraModale = false;
    int messageBox(const MessageBoxRequest& r) override {
        testi.push_back(r.text);
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(r.caption), QString::fromStdString(r.text),
                        QMessageBox::Ok, QApplication::activeWindow());
        // Armed before exec, which blocks until the box is answered. The box is the timer's
        // context object, so the shot is dropped if the box goes first. The modal check comes
        // before the click, since the click ends the box.
        QTimer::singleShot(0, &box, [this, &box] {
            eraModale = QApplication::activeModalWidget() == &box;
            box.button(QMessageBox::Ok)->click();
        });
        box.exec();
        // The box has just the OK button, so the answer is IDOK whatever buttons the request
        // names.
        return IDOK;
    }
};

class QtConfiguraTest : public ::testing::Test {
protected:
    QtConfiguraTest() {
        // The application object must exist before a test creates its first widget.
        test::qtApp();
        Config& c = t.ctx.cfg;
        // Model 25 and port 3 are what the first test expects to see as "Epson FP 90 / 260" and
        // "COM3".
        c.CfgModel = 25;
        c.CfgComPort = 3;
        c.CfgId = 1;
        c.CfgPath = t.exchangeDir;
        c.CfgTcpPort = 9100;
    }

    // The services keep a pointer to cartella and capture this fixture, so the dialog must not
    // outlive it.
    std::unique_ptr<QtConfiguraDialog> crea(Context& ctx) {
        ServiziConfigura servizi;
        servizi.elencaPorte = [] { return std::vector<std::string>{"COM1", "COM3"}; };
        servizi.cartella = &cartella;
        // Counting the calls replaces opening a second modal window, so a click on the button
        // returns at once.
        servizi.apriAliquote = [this] { ++aliquoteAperte; };
        return std::make_unique<QtConfiguraDialog>(ctx, comm1, std::move(servizi));
    }
    // The default "<assente>" tells a value that was never saved from one that was.
    std::string impostazione(const std::string& chiave) {
        return t.settings.getSetting("QUILMERA2", "CONFIG", chiave, "<assente>");
    }

    // Declaration order matters: comm1 is built from t and registro, so both must come before it.
    test::TestContext t;
    std::vector<std::string> registro;
    test::RecordingSerialControl comm1{t.ctx.iniPath(), t.clock, registro};
    FakeCartella cartella;
    int aliquoteAperte = 0;
};

TEST_F(QtConfiguraTest, WidgetsShowThePresentersStateAndHandItTheEdits) {
    auto d = crea(t.ctx);
    d->carica();
    // The dialog has to be shown, because isVisible is false for a child of a hidden window.
    d->show();
    // A reference, so the later checks read the state as each widget edit leaves it.
    const StatoConfigura& s = d->presenter().stato();

    EXPECT_EQ(d->windowTitle(), "Configurazione Quilmera 2");
    auto* modelli = w<QComboBox>(d.get(), "lstModelli");
    auto* porte = w<QComboBox>(d.get(), "lstCom");
    EXPECT_EQ(modelli->count(), 43);
    EXPECT_EQ(modelli->currentText(), "Epson FP 90 / 260");
    EXPECT_EQ(porte->currentText(), "COM3");
    EXPECT_EQ(w<QLabel>(d.get(), "lbInterface")->text(), QString::fromUtf8("Porta seriale al quale è connesso"));
    EXPECT_EQ(w<QLineEdit>(d.get(), "txPathScontino")->text(), QString::fromStdString(t.exchangeDir));

    // Choosing a network model: the address replaces the port list.
    modelli->setCurrentIndex(modelli->findText("CUSTOM Ethernet"));
    EXPECT_EQ(s.lstModelli.text(), "CUSTOM Ethernet");
    EXPECT_FALSE(porte->isVisible());
    auto* ip = w<QLineEdit>(d.get(), "txIP");
    auto* porta = w<QLineEdit>(d.get(), "txTcpPort");
    EXPECT_TRUE(ip->isVisible());
    EXPECT_EQ(w<QLabel>(d.get(), "lbInterface")->text(), "Indirizzo IP/n.porta:");

    QTest::keyClicks(ip, "10.0.0.7");
    EXPECT_EQ(s.txIP.text, "10.0.0.7");
    // Typed keys are inserted into the text already there, so the box is emptied before 9200 is
    // typed.
    porta->clear();
    QTest::keyClicks(porta, "9200");
    EXPECT_EQ(s.txTcpPort.text, "9200");

    // This model sets the port to 80, replacing the 9200 just typed, and locks the box.
    modelli->setCurrentIndex(modelli->findText("Epson Intelligent"));
    EXPECT_EQ(porta->text(), "80");
    EXPECT_FALSE(porta->isEnabled());

    auto* silent = w<QCheckBox>(d.get(), "ckSilent");
    silent->click();
    EXPECT_TRUE(s.ckSilent.checked);
    auto* lastSco = w<QComboBox>(d.get(), "ls_WR_STATO_RT_mode");
    // With the first entry chosen, the ckLastScoOnVoid box is disabled.
    lastSco->setCurrentIndex(0);
    EXPECT_EQ(s.ls_WR_STATO_RT_mode.selected, 0);
    EXPECT_FALSE(w<QCheckBox>(d.get(), "ckLastScoOnVoid")->isEnabled());

    // Set before the click, because the picker is asked while the click is being handled.
    cartella.risposta = "/srv/cassa";
    w<QPushButton>(d.get(), "cmdPath")->click();
    EXPECT_EQ(w<QLineEdit>(d.get(), "txPathScontino")->text(), "/srv/cassa");

    // The departments button depends on the model: hidden for the Epson just chosen, visible for
    // the Olivetti below.
    EXPECT_FALSE(w<QPushButton>(d.get(), "cmdReparti")->isVisible());
    modelli->setCurrentIndex(modelli->findText("OLIVETTI ELA 1.6"));
    auto* reparti = w<QPushButton>(d.get(), "cmdReparti");
    EXPECT_TRUE(reparti->isVisible());
    reparti->click();
    EXPECT_EQ(aliquoteAperte, 1);
    EXPECT_TRUE(d->isVisible());
}

TEST_F(QtConfiguraTest, OkSavesAndEndsTheModalDialogWithOK) {
    auto d = crea(t.ctx);
    // Queued before esegui, which does not return until cmdOK or cmdAnnulla is used. No call to
    // carica is needed here: the model list is already filled when the action runs.
    quandoModale([&] {
        auto* modelli = w<QComboBox>(d.get(), "lstModelli");
        modelli->setCurrentIndex(modelli->findText("Video (test)"));
        w<QPushButton>(d.get(), "cmdOK")->click();
    });
    EXPECT_EQ(d->esegui(), "OK");
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // Saving writes the model twice: as the text "0" in the settings and as the number 0 in the
    // running configuration.
    EXPECT_EQ(impostazione("MODEL"), "0");
    EXPECT_EQ(t.ctx.cfg.CfgModel, 0);
}

TEST_F(QtConfiguraTest, AnnullaAndEscapeEndTheDialogWithKO) {
    // Each way of leaving gets a dialog of its own, as the first one has already ended when the
    // second is tried.
    for (bool esc : {false, true}) {
        auto d = crea(t.ctx);
        quandoModale([&] {
            if (esc) QTest::keyClick(d.get(), Qt::Key_Escape);
            else w<QPushButton>(d.get(), "cmdAnnulla")->click();
        });
        EXPECT_EQ(d->esegui(), "KO") << esc;
        EXPECT_FALSE(d->isVisible());
    }
    EXPECT_EQ(impostazione("MODEL"), "<assente>");
}

TEST_F(QtConfiguraTest, AFailedCheckShowsABoxThatIsAnsweredAndTheDialogStays) {
    BoxReali boxes;
    // A second context, so that messages appear as real boxes. It shares the settings with the
    // fixture, so impostazione would still see a save; the configuration and log file have to be
    // copied over.
    Context ctx(t.clock, t.pump, boxes, t.settings, t.programDir);
    ctx.cfg = t.ctx.cfg;
    ctx.LogFile = t.ctx.LogFile;
    auto d = crea(ctx);
    bool apertoDopoIlBox = false;
    quandoModale([&] {
        // Three blanks count as no path: the check fails and the box is left holding the trimmed,
        // empty text.
        w<QLineEdit>(d.get(), "txPathScontino")->setText("   ");
        w<QPushButton>(d.get(), "cmdOK")->click();  // returns once the box is answered
        // Noted here because the dialog is hidden by the time esegui returns.
        apertoDopoIlBox = d->isVisible();
        EXPECT_EQ(w<QLineEdit>(d.get(), "txPathScontino")->text(), "");
        w<QPushButton>(d.get(), "cmdAnnulla")->click();
    });
    EXPECT_EQ(d->esegui(), "KO");
    EXPECT_EQ(boxes.testi, std::vector<std::string>{"Inserire il percorso dello scontrino"});
    EXPECT_TRUE(boxes.eraModale) << "the box is the modal window over the dialog";
    EXPECT_TRUE(apertoDopoIlBox);
    EXPECT_EQ(impostazione("MODEL"), "<assente>");
}

TEST_F(QtConfiguraTest, TheMainWindowsDialogListsThePortsAroundItsOwnPort) {
    // An open port with known settings, so the log can show what listing the ports does to it.
    comm1.preset(true, 2, "4800,N,8,1");
    std::unique_ptr<ConfigDialog> dialogo = makeQtConfigDialog(t.ctx, comm1, nullptr);
    std::string aperto;
    quandoModale([&] {
        QWidget* modale = QApplication::activeModalWidget();
        ASSERT_NE(modale, nullptr);
        aperto = modale->objectName().toStdString();
        w<QPushButton>(modale, "cmdAnnulla")->click();
    });
    EXPECT_EQ(dialogo->showModal(), "KO");
    EXPECT_EQ(aperto, "frmConfigura");
    // Listing closes the dialog's own port first, then puts back settings and port number before
    // opening it again.
    EXPECT_EQ(registro, (std::vector<std::string>{"PortOpen=False", "Settings=4800,N,8,1", "CommPort=2",
                                                  "PortOpen=True"}));
}

TEST_F(QtConfiguraTest, TheDepartmentsButtonOpensTheVatRateDialogModally) {
    t.ctx.cfg.CfgModel = 9;
    // apriAliquote is left unset here, and the button then opens the real VAT rate window.
    ServiziConfigura servizi;
    servizi.elencaPorte = [] { return std::vector<std::string>{"COM3"}; };
    servizi.cartella = &cartella;
    QtConfiguraDialog d(t.ctx, comm1, std::move(servizi));
    std::string aperto;
    quandoModale([&] {
        // Two modal loops are nested. The click on cmdReparti blocks in the inner one, so this
        // timer must be armed before it. Escape closes the VAT rate window, the click returns, and
        // cmdAnnulla then ends the outer dialog.
        QTimer::singleShot(0, qApp, [&] {
            QWidget* modale = QApplication::activeModalWidget();
            ASSERT_NE(modale, nullptr);
            aperto = modale->objectName().toStdString();
            QTest::keyClick(modale, Qt::Key_Escape);
        });
        w<QPushButton>(&d, "cmdReparti")->click();
        w<QPushButton>(&d, "cmdAnnulla")->click();
    });
    EXPECT_EQ(d.esegui(), "KO");
    EXPECT_EQ(aperto, "frmAliquote");
}

class QtAliquoteTest : public ::testing::Test {
protected:
    QtAliquoteTest() { test::qtApp(); }
    // Rates are stored one per key by box number, so memorizzata(1) reads "IvaAli1".
    std::string memorizzata(int i) {
        return t.settings.getSetting("quilmera2", "OLIVETTIELA16", "IvaAli" + std::to_string(i), "<assente>");
    }
    // Sends the focus loss straight to the box, so the check runs without the window having real
    // keyboard focus. sendEvent is synchronous: the result can be read on the next line, and the
    // event may live on the stack.
    static void esce(QLineEdit* casella) {
        QFocusEvent uscita(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(casella, &uscita);
    }
    test::TestContext t;
};

TEST_F(QtAliquoteTest, LeavingABoxIsCheckedAndConfermaStores) {
    // Stored with a point and one decimal, shown with a comma and two: "22.5" becomes "22,50". A
    // rate with no stored value, such as box 1, shows "0,00".
    t.settings.saveSetting("quilmera2", "OLIVETTIELA16", "IvaAli0", "22.5");
    QtAliquoteDialog d(t.ctx);
    d.carica();
    d.show();
    EXPECT_EQ(d.windowTitle(), " Definizione reparti/aliquote IVA");
    EXPECT_EQ(d.casella(0)->text(), "22,50");
    EXPECT_EQ(d.casella(1)->text(), "0,00");

    d.casella(1)->setText("10.5");
    esce(d.casella(1));
    EXPECT_EQ(d.casella(1)->text(), "10,50");

    d.casella(2)->setText("abc");
    // The expected message must be registered before the box is left. The wrong text stays in
    // place for the operator to correct.
    t.ui.expect("Sono ammessi solo valori numerici", IDOK, "aliquote.not-numeric");
    esce(d.casella(2));
    EXPECT_TRUE(t.ui.allAnswered());
    EXPECT_EQ(d.casella(2)->text(), "abc");

    // Switching to another window is no leaving of the box.
    QFocusEvent altraFinestra(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(d.casella(2), &altraFinestra);
    // Still the one message from before: the second focus loss ran no check.
    EXPECT_EQ(t.ui.shown.size(), 1u);

    // This box is not left before the click, so its text is stored as typed, "4". Boxes 0 and 1
    // had been formatted and are stored with the comma turned into a point, "10,50" as "10.50".
    d.casella(2)->setText("4");
    w<QPushButton>(&d, "cmdOK")->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(memorizzata(0), "22.50");
    EXPECT_EQ(memorizzata(1), "10.50");
    EXPECT_EQ(memorizzata(2), "4");
}

TEST_F(QtAliquoteTest, AnnullaStoresNothing) {
    QtAliquoteDialog d(t.ctx);
    quandoModale([&] {
        d.casella(0)->setText("4");
        w<QPushButton>(&d, "cmdAnnulla")->click();
    });
    EXPECT_EQ(d.esegui(), QDialog::Rejected);
    EXPECT_EQ(memorizzata(0), "<assente>");
}

}  // namespace
}  // namespace q2::config_ui

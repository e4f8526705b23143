/*
 * Draws the presenter's StatoConfigura with Qt widgets and sends each operator action back to it.
 * costruisci() creates the widgets and records lists, text boxes and check boxes in tables that
 * pair a widget with a member pointer into the state; aggiorna() walks those tables to redraw. An
 * action calls the presenter, then dopoAzione(), which redraws and closes the window once the
 * state is hidden. carica() must run before the operator can act, because the state starts hidden.
 * The class at the end wraps the dialog as a ConfigDialog whose result is the state's Tag.
 */
#include "ui/config/qt_configura_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "core/context.h"
#include "platform/serial_control.h"
#include "ui/config/qt_aliquote_dialog.h"
#include "ui/config/qt_testo.h"
#include "ui/config/serial_ports.h"

namespace q2 {
namespace config_ui {

// Cancelling yields an empty QString, which becomes the "" that the presenter's interface defines
// as no choice. A chosen folder goes through the path conversion, not the one used for ordinary
// texts.
std::string QtSelettoreCartella::SfogliaCartella(const std::string& titolo) {
    const QString cartella =
        QFileDialog::getExistingDirectory(owner_, qtTesto(titolo), QString(), QFileDialog::ShowDirsOnly);
    return cartella.isEmpty() ? std::string() : percorsoDaQt(cartella);
}

// Services the caller left empty get their defaults here, before the presenter takes them over.
// The presenter must exist before costruisci(), which reads its captions, and the widgets must
// exist before the first aggiorna(). The default port lister holds comm1 by reference, so that
// object has to outlive the dialog.
QtConfiguraDialog::QtConfiguraDialog(Context& ctx, SerialControl& comm1, ServiziConfigura servizi, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ctx_(ctx) {
    if (!servizi.elencaPorte) servizi.elencaPorte = [&comm1] { return EnumSerialPorts(comm1); };
    if (!servizi.cartella) {
        // The presenter receives the folder browser by reference, so the default one is owned by
        // the dialog and not by this constructor.
        cartellaQt_ = std::make_unique<QtSelettoreCartella>(this);
        servizi.cartella = cartellaQt_.get();
    }
    if (!servizi.apriAliquote) {
        // The VAT-rate dialog lives on the stack: esegui() blocks until it is closed, and it is
        // destroyed before control returns to the presenter.
        servizi.apriAliquote = [this] {
            QtAliquoteDialog aliquote(ctx_, this);
            aliquote.esegui();
        };
    }
    presenter_ = std::make_unique<ConfiguraPresenter>(ctx, comm1, std::move(servizi.elencaPorte), *servizi.cartella,
                                                      std::move(servizi.apriAliquote));
    // Runs in the middle of Form_Load(), when the event loop is not turning. repaint() therefore
    // paints at once, where update() would only queue the request until the ports had already been
    // listed. The state is copied first so that the message frame is visible and sized when the
    // window appears.
    presenter_->ridisegna = [this] {
        aggiorna();
        show();
        frMSG_->raise();
        repaint();
    };
    costruisci();
    aggiorna();
}

QtConfiguraDialog::~QtConfiguraDialog() = default;

void QtConfiguraDialog::costruisci() {
    const StatoConfigura& s = presenter_->stato();
    setObjectName("frmConfigura");
    setWindowTitle(qtTesto(s.titolo));

    // The three factories below register the widget and connect its signal in one step. The inner
    // lambdas copy the member pointer, since the factories' parameters are gone when a signal
    // fires. The same pointer serves both directions: aggiorna() reads the state through it and
    // the presenter learns from it which control changed.
    auto combo = [this](const char* nome, Elenco StatoConfigura::*elenco) {
        auto* w = new QComboBox(this);
        w->setObjectName(nome);
        w->setEditable(false);
        elenchi_.push_back({w, elenco});
        // The signal also fires when aggiorna() refills the list or sets its index; the flag keeps
        // those changes from reaching the presenter as operator choices.
        connect(w, &QComboBox::currentIndexChanged, this, [this, elenco](int indice) {
            if (aggiornando_) return;
            presenter_->seleziona(elenco, indice);
            dopoAzione();
        });
        return w;
    };
    auto casella = [this](const char* nome, Campo StatoConfigura::*campo) {
        auto* w = new QCheckBox(this);
        w->setObjectName(nome);
        spunte_.push_back({w, campo});
        connect(w, &QCheckBox::toggled, this, [this, campo](bool spuntata) {
            if (aggiornando_) return;
            presenter_->impostaSpunta(campo, spuntata);
            dopoAzione();
        });
        return w;
    };
    // percorso selects the conversion for both directions, here from the box to the presenter and
    // in aggiorna() from the state to the box, so the two must agree. The exchange folder is the
    // one box that passes true.
    auto testo = [this](const char* nome, Campo StatoConfigura::*campo, bool percorso) {
        auto* w = new QLineEdit(this);
        w->setObjectName(nome);
        testi_.push_back({w, campo, percorso});
        connect(w, &QLineEdit::textChanged, this, [this, campo, percorso](const QString& t) {
            if (aggiornando_) return;
            presenter_->impostaTesto(campo, percorso ? percorsoDaQt(t) : daQt(t));
            dopoAzione();
        });
        return w;
    };
    auto pulsante = [this](const char* nome, const std::string& didascalia) {
        auto* w = new QPushButton(qtTesto(didascalia), this);
        w->setObjectName(nome);
        return w;
    };
    auto etichetta = [this](const std::string& t) { return new QLabel(qtTesto(t), this); };

    // Model.
    auto* gruppoModello = new QGroupBox(qtTesto(s.gruppoModello), this);
    auto* layoutModello = new QVBoxLayout(gruppoModello);
    layoutModello->addWidget(combo("lstModelli", &StatoConfigura::lstModelli));

    // Interface and register number; the port list and the address share one place.
    auto* gruppoParametri = new QGroupBox(qtTesto(s.gruppoParametri), this);
    auto* griglia = new QGridLayout(gruppoParametri);
    lbInterface_ = new QLabel(this);
    lbInterface_->setObjectName("lbInterface");
    // A hidden widget takes no room in a layout, so whichever of the port list and the address
    // boxes is visible fills the row. When both address boxes are shown, the IP gets three parts
    // of the width and the port one.
    auto* interfaccia = new QHBoxLayout;
    interfaccia->addWidget(combo("lstCom", &StatoConfigura::lstCom));
    interfaccia->addWidget(testo("txIP", &StatoConfigura::txIP, false), 3);
    interfaccia->addWidget(testo("txTcpPort", &StatoConfigura::txTcpPort, false), 1);
    griglia->addWidget(lbInterface_, 0, 0);
    griglia->addLayout(interfaccia, 0, 1);
    griglia->addWidget(etichetta(s.etichettaId), 1, 0);
    griglia->addWidget(combo("lstID", &StatoConfigura::lstID), 1, 1, Qt::AlignLeft);

    // Exchange folder.
    auto* gruppoPercorso = new QGroupBox(qtTesto(s.gruppoPercorso), this);
    auto* layoutPercorso = new QHBoxLayout(gruppoPercorso);
    layoutPercorso->addWidget(testo("txPathScontino", &StatoConfigura::txPathScontino, true));
    cmdPath_ = pulsante("cmdPath", "");
    cmdPath_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // Auto-default is turned off on the buttons other than OK, so that Enter confirms the dialog
    // even when one of them has the focus.
    cmdPath_->setAutoDefault(false);
    layoutPercorso->addWidget(cmdPath_);
    connect(cmdPath_, &QPushButton::clicked, this, [this] {
        presenter_->cmdPath_Click();
        dopoAzione();
    });

    // Server options.
    auto* gruppoOpzioni = new QGroupBox(qtTesto(s.gruppoOpzioni), this);
    auto* layoutOpzioni = new QVBoxLayout(gruppoOpzioni);
    auto* avviso = etichetta(s.avviso);
    avviso->setObjectName("Label5");
    avviso->setWordWrap(true);
    avviso->setAlignment(Qt::AlignCenter);
    avviso->setStyleSheet("QLabel { color: red; background: white; border: 1px solid black; font-weight: bold; "
                          "padding: 3px; }");
    layoutOpzioni->addWidget(avviso);
    layoutOpzioni->addWidget(casella("ckSilent", &StatoConfigura::ckSilent));
    auto* logSize = new QHBoxLayout;
    logSize->addWidget(etichetta(s.etichettaLogSize));
    logSize->addWidget(combo("lsLogSize", &StatoConfigura::lsLogSize));
    logSize->addStretch();
    layoutOpzioni->addLayout(logSize);
    layoutOpzioni->addWidget(casella("ckInRtMode", &StatoConfigura::ckInRtMode));
    auto* gruppoLastSco = new QGroupBox(qtTesto(s.gruppoLastSco), this);
    auto* layoutLastSco = new QVBoxLayout(gruppoLastSco);
    layoutLastSco->addWidget(combo("ls_WR_STATO_RT_mode", &StatoConfigura::ls_WR_STATO_RT_mode));
    layoutLastSco->addWidget(casella("ckLastScoOnVoid", &StatoConfigura::ckLastScoOnVoid));
    layoutOpzioni->addWidget(gruppoLastSco);
    layoutOpzioni->addWidget(casella("ckSYNC", &StatoConfigura::ckSYNC));
    layoutOpzioni->addWidget(casella("ckLog", &StatoConfigura::ckLog));
    layoutOpzioni->addWidget(casella("ckNoTest", &StatoConfigura::ckNoTest));

    auto* sinistra = new QVBoxLayout;
    sinistra->addWidget(gruppoModello);
    sinistra->addWidget(gruppoParametri);
    sinistra->addWidget(gruppoPercorso);
    sinistra->addWidget(gruppoOpzioni);

    // Buttons on the right.
    cmdReparti_ = pulsante("cmdReparti", s.cmdReparti.text);
    cmdReparti_->setAutoDefault(false);
    cmdAnnulla_ = pulsante("cmdAnnulla", s.cmdAnnulla.text);
    cmdAnnulla_->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    cmdAnnulla_->setAutoDefault(false);
    cmdOK_ = pulsante("cmdOK", s.cmdOK.text);
    cmdOK_->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    cmdOK_->setDefault(true);
    connect(cmdReparti_, &QPushButton::clicked, this, [this] {
        presenter_->cmdReparti_Click();
        dopoAzione();
    });
    // Goes through reject(), so this button, Escape and the window's close button share one way
    // out.
    connect(cmdAnnulla_, &QPushButton::clicked, this, [this] { reject(); });
    connect(cmdOK_, &QPushButton::clicked, this, [this] {
        presenter_->cmdOK_Click();
        dopoAzione();
    });
    auto* destra = new QVBoxLayout;
    destra->addWidget(cmdReparti_);
    destra->addStretch();
    destra->addWidget(cmdAnnulla_);
    destra->addWidget(cmdOK_);

    auto* principale = new QHBoxLayout(this);
    principale->addLayout(sinistra);
    principale->addLayout(destra);
    // The window follows its layout's size hint, so it grows or shrinks when the presenter shows
    // or hides controls, and the operator cannot resize it.
    principale->setSizeConstraint(QLayout::SetFixedSize);

    // The message frame covers the whole dialog while the ports are listed.
    frMSG_ = new QGroupBox(qtTesto(s.didascaliaMessaggio), this);
    frMSG_->setObjectName("frMSG");
    frMSG_->setAutoFillBackground(true);
    auto* layoutMessaggio = new QVBoxLayout(frMSG_);
    auto* messaggio = new QLabel(qtTesto(s.messaggio), frMSG_);
    QFont carattere = messaggio->font();
    carattere.setPointSize(18);
    messaggio->setFont(carattere);
    messaggio->setAlignment(Qt::AlignCenter);
    layoutMessaggio->addWidget(messaggio);
    frMSG_->hide();
}

// Copies the whole state into the widgets, whatever the last action changed, because one choice
// can alter other controls. The flag stays up throughout, since most setters below emit the same
// signals as the operator's actions. Calling it with no change in the state leaves the contents as
// they are.
void QtConfiguraDialog::aggiorna() {
    const StatoConfigura& s = presenter_->stato();
    aggiornando_ = true;
    for (const LegameElenco& l : elenchi_) {
        const Elenco& e = s.*l.elenco;
        // A list is rebuilt only if its count or one of its texts differs. With 3 entries shown
        // and 2 in the state, uguali starts false, the comparison loop does not run and the list
        // is refilled.
        bool uguali = l.widget->count() == static_cast<int>(e.items.size());
        for (int i = 0; uguali && i < l.widget->count(); ++i)
            uguali = l.widget->itemText(i) == qtTesto(e.items[static_cast<std::size_t>(i)]);
        if (!uguali) {
            l.widget->clear();
            for (const std::string& voce : e.items) l.widget->addItem(qtTesto(voce));
        }
        // Must follow the refill, which disturbs the selection: clear() sets the index to -1 and
        // the first addItem() moves it to 0. With selected at 2 this line then brings it to 2, and
        // -1 leaves the list with no choice.
        l.widget->setCurrentIndex(e.selected);
        l.widget->setVisible(e.visible);
        l.widget->setEnabled(e.enabled);
    }
    for (const LegameTesto& l : testi_) {
        const Campo& c = s.*l.campo;
        const QString t = l.percorso ? qtPercorso(c.text) : qtTesto(c.text);
        // While the operator types, the state already holds the same text, so the box is not
        // touched and the cursor stays in place. If the presenter stored something else, that text
        // replaces what was typed.
        if (l.widget->text() != t) l.widget->setText(t);
        l.widget->setVisible(c.visible);
        l.widget->setEnabled(c.enabled);
    }
    for (const LegameSpunta& l : spunte_) {
        const Campo& c = s.*l.campo;
        l.widget->setText(qtTesto(c.text));
        l.widget->setChecked(c.checked);
        l.widget->setVisible(c.visible);
        l.widget->setEnabled(c.enabled);
    }
    lbInterface_->setText(qtTesto(s.lbInterface.text));
    lbInterface_->setVisible(s.lbInterface.visible);
    cmdReparti_->setVisible(s.cmdReparti.visible);
    frMSG_->setVisible(s.frMSG.visible);
    if (s.frMSG.visible) {
        frMSG_->setGeometry(rect());
        frMSG_->raise();
    }
    aggiornando_ = false;
}

// The common end of each operator action. A refused OK leaves the state visible, so the dialog is
// redrawn and stays open. Otherwise done() ends exec(), with Accepted only for the Tag "OK".
void QtConfiguraDialog::dopoAzione() {
    aggiorna();
    const StatoConfigura& s = presenter_->stato();
    if (!s.visible) done(s.Tag == "OK" ? QDialog::Accepted : QDialog::Rejected);
}

void QtConfiguraDialog::carica() {
    presenter_->Form_Load();
    // ridisegna may have shown the window without modality during the load. It has to be hidden
    // again, because a change of modality has no effect on a visible window and exec() needs to
    // open it as modal.
    hide();
    // Marks the state visible before the operator can act; otherwise the first edit would make
    // dopoAzione() close the dialog.
    presenter_->Form_Show();
    aggiorna();
}

std::string QtConfiguraDialog::esegui() {
    carica();
    // Fixes the size before the position is worked out from it. On a 1920 by 1040 area at the
    // origin the centre is (959, 519); a 600 by 400 dialog has its centre at (299, 199), so it
    // moves to (660, 320).
    adjustSize();
    // Centred on the screen, not on the window that opened it.
    if (QScreen* schermo = screen()) move(schermo->availableGeometry().center() - rect().center());
    exec();
    // The caller gets the presenter's Tag, not the code returned by exec().
    return presenter_->stato().Tag;
}

// Does not call the base class: the presenter handles the cancel first, and dopoAzione() closes
// the window once the state is hidden.
void QtConfiguraDialog::reject() {
    presenter_->cmdAnnulla_Click();
    dopoAzione();
}

// A layout change can resize the window while the message frame is up, and the frame has to keep
// covering it.
void QtConfiguraDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (frMSG_->isVisible()) frMSG_->setGeometry(rect());
}

}  // namespace config_ui

namespace {

class QtConfigDialog : public ConfigDialog {
public:
    QtConfigDialog(Context& ctx, SerialControl& comm1, QWidget* parent) : ctx_(ctx), comm1_(comm1), parent_(parent) {}

    // A fresh dialog each time it is opened, gone once its result is read.
    std::string showModal() override {
        // The empty service set makes the constructor use its defaults: the real port list, the Qt
        // folder browser and the VAT-rate dialog. Edits that were not saved vanish with this
        // object.
        config_ui::QtConfiguraDialog dialogo(ctx_, comm1_, {}, parent_);
        return dialogo.esegui();
    }

private:
    Context& ctx_;
    SerialControl& comm1_;
    QWidget* parent_;
};

}  // namespace

// The returned object keeps references to ctx and comm1 and a plain pointer to parent, so all
// three must outlive it.
std::unique_ptr<ConfigDialog> makeQtConfigDialog(Context& ctx, SerialControl& comm1, QWidget* parent) {
    return std::make_unique<QtConfigDialog>(ctx, comm1, parent);
}

}  // namespace q2

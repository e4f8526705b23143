/*
 * Couples one line edit per department to AliquotePresenter and keeps no rates of its own. Typed
 * text goes to the presenter as it changes, and aggiorna() copies the presenter's texts back into
 * the boxes under a flag that stops the copy from being reported as typing. The event filter has
 * the presenter judge a box when the focus leaves it. After OK the window closes only if the
 * presenter's state is no longer visible.
 */
#include "ui/config/qt_aliquote_dialog.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/config/qt_testo.h"

namespace q2::config_ui {

QtAliquoteDialog::QtAliquoteDialog(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      presenter_(std::make_unique<AliquotePresenter>(ctx)) {
    const StatoAliquote& s = presenter_->stato();
    setObjectName("frmAliquote");
    setWindowTitle(qtTesto(s.titolo));

    auto* griglia = new QGridLayout;
    for (int i = 0; i < kReparti; ++i) {
        const auto k = static_cast<std::size_t>(i);
        auto* etichetta = new QLabel(qtTesto(s.etichette[k]), this);
        auto* casella = new QLineEdit(this);
        casella->setObjectName(QString("Text1_%1").arg(i));
        casella->setAlignment(Qt::AlignRight);
        casella->installEventFilter(this);
        // The index is captured by value because the loop variable is gone when the signal fires.
        // textChanged also fires for setText, so the flag raised in aggiorna() keeps the
        // presenter's own text from coming back as an edit.
        connect(casella, &QLineEdit::textChanged, this, [this, i](const QString& t) {
            if (!aggiornando_) presenter_->Text1_Change(i, daQt(t));
        });
        caselle_[k] = casella;
        griglia->addWidget(etichetta, i, 0);
        griglia->addWidget(casella, i, 1);
    }

    cmdOK_ = new QPushButton(qtTesto(s.conferma), this);
    cmdOK_->setObjectName("cmdOK");
    cmdOK_->setDefault(true);
    cmdAnnulla_ = new QPushButton(qtTesto(s.annulla), this);
    cmdAnnulla_->setObjectName("cmdAnnulla");
    // With auto-default on, this button would take Enter for itself when focused; without it Enter
    // goes to the default OK button.
    cmdAnnulla_->setAutoDefault(false);
    connect(cmdOK_, &QPushButton::clicked, this, [this] {
        presenter_->cmdOK_Click();
        chiudiSeNascosto();
    });
    connect(cmdAnnulla_, &QPushButton::clicked, this, [this] { reject(); });

    auto* pulsanti = new QHBoxLayout;
    pulsanti->addStretch();
    pulsanti->addWidget(cmdOK_);
    pulsanti->addWidget(cmdAnnulla_);
    auto* principale = new QVBoxLayout(this);
    principale->addLayout(griglia);
    principale->addLayout(pulsanti);
    principale->setSizeConstraint(QLayout::SetFixedSize);
}

QtAliquoteDialog::~QtAliquoteDialog() = default;

void QtAliquoteDialog::carica() {
    presenter_->Form_Load();
    aggiorna();
}

int QtAliquoteDialog::esegui() {
    carica();
    return exec();
}

void QtAliquoteDialog::aggiorna() {
    aggiornando_ = true;
    for (int i = 0; i < kReparti; ++i) {
        const QString t = qtTesto(presenter_->stato().testi[static_cast<std::size_t>(i)]);
        // Setting an equal text would still move the cursor to the end, so a box that already
        // matches is left alone.
        if (caselle_[static_cast<std::size_t>(i)]->text() != t) caselle_[static_cast<std::size_t>(i)]->setText(t);
    }
    aggiornando_ = false;
}

void QtAliquoteDialog::chiudiSeNascosto() {
    aggiorna();
    if (!presenter_->stato().visible) done(QDialog::Accepted);
}

void QtAliquoteDialog::reject() {
    presenter_->cmdAnnulla_Click();
    done(QDialog::Rejected);
}

bool QtAliquoteDialog::eventFilter(QObject* oggetto, QEvent* evento) {
    for (int i = 0; i < kReparti; ++i) {
        QLineEdit* casella = caselle_[static_cast<std::size_t>(i)];
        if (oggetto != casella) continue;
        if (evento->type() == QEvent::FocusIn) {
            // After the click that gave the focus has placed the cursor.
            QTimer::singleShot(0, casella, &QLineEdit::selectAll);
        } else if (evento->type() == QEvent::FocusOut) {
            // Only a move to another control of this dialog leaves the box; switching to
            // another window, or a popup, does not.
            const Qt::FocusReason perche = static_cast<QFocusEvent*>(evento)->reason();
            if (perche == Qt::ActiveWindowFocusReason || perche == Qt::PopupFocusReason) break;
            // Closing the dialog takes the focus away too; once the presenter is hidden the box is
            // not checked again.
            if (!presenter_->stato().visible) break;
            // On success the boxes are redrawn, since the presenter may have reformatted the text.
            // On refusal the focus returns to the box through a zero timer, because the current
            // focus change is still under way.
            if (presenter_->Text1_LostFocus(i)) {
                aggiorna();
            } else if (casella->isVisible()) {
                QTimer::singleShot(0, casella, [casella] { casella->setFocus(Qt::OtherFocusReason); });
            }
        }
        break;
    }
    return QDialog::eventFilter(oggetto, evento);
}

}  // namespace q2::config_ui

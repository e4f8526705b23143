/*
 * Shows the server's questions as application-modal Qt boxes and returns the operator's answer as
 * an ID code or a text. QtOperator builds the box on the stack, and exec() blocks the caller in a
 * nested event loop, in which timers and other events still run. The button table serves twice:
 * the constructor builds the box from it and answer() translates the clicked button back. A box
 * can also end without a click, when closeModalWindows() ends it; answer() then falls back to a
 * cautious reply for that kind of box.
 */
#include "app/qt_operator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/qt_look.h"
#include "platform/cp1252.h"

namespace q2 {

namespace {

// Ties a Qt button to the ID code the caller expects and to the caption shown in place of Qt's
// own.
struct ButtonSpec {
    QMessageBox::StandardButton button;
    int answer;
    const char* label;  // UTF-8
};

// The buttons of each kind, in the order the box shows them; the first is the default.
std::vector<ButtonSpec> buttonsOf(Buttons b) {
    const ButtonSpec ok{QMessageBox::Ok, IDOK, "OK"};
    const ButtonSpec cancel{QMessageBox::Cancel, IDCANCEL, "Annulla"};
    const ButtonSpec retry{QMessageBox::Retry, IDRETRY, "&Riprova"};
    switch (b) {
        case Buttons::Ok: return {ok};
        case Buttons::OkCancel: return {ok, cancel};
        case Buttons::AbortRetryIgnore:
            return {{QMessageBox::Abort, IDABORT, "&Interrompi"}, retry, {QMessageBox::Ignore, IDIGNORE, "&Ignora"}};
        case Buttons::YesNoCancel:
            // The escaped bytes are the UTF-8 form of the accented i, so the button reads "Sì"
            // with S as its shortcut key.
            return {{QMessageBox::Yes, IDYES, "&S\xc3\xac"}, {QMessageBox::No, IDNO, "&No"}, cancel};
        case Buttons::YesNo: return {{QMessageBox::Yes, IDYES, "&S\xc3\xac"}, {QMessageBox::No, IDNO, "&No"}};
        case Buttons::RetryCancel: return {retry, cancel};
    }
    // Reached just for a value outside the enumeration. The list is not empty even then, which the
    // constructor relies on when it takes the first entry.
    return {ok};
}

// What the box answers when it is ended without a button (the program stopping while it
// is open): the answer that gives up, never the one that goes on or deletes.
int unansweredAnswerOf(Buttons b) {
    // For example, a Yes/No box ended by quit() answers IDNO, and a Retry/Cancel box IDCANCEL.
    switch (b) {
        case Buttons::Ok: return IDOK;
        case Buttons::AbortRetryIgnore: return IDABORT;
        case Buttons::YesNo:
        case Buttons::YesNoCancel: return IDNO;
        case Buttons::OkCancel:
        case Buttons::RetryCancel: return IDCANCEL;
    }
    return IDCANCEL;
}

// True for the kinds that have a Cancel button or a lone OK. The constructor's choice of escape
// button depends on this: a new kind with neither must be excluded here as well.
bool escapeAllowed(Buttons b) { return b != Buttons::YesNo && b != Buttons::AbortRetryIgnore; }

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
        case Icon::None: return QMessageBox::NoIcon;
        case Icon::Critical: return QMessageBox::Critical;
        case Icon::Question: return QMessageBox::Question;
        case Icon::Exclamation: return QMessageBox::Warning;
        case Icon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

OperatorMessageBox::OperatorMessageBox(const MessageBoxRequest& request, QWidget* parent)
    : QMessageBox(parent), buttons_(request.buttons), systemModal_(request.systemModal) {
    setWindowTitle(look::text(request.caption));
    setWindowIcon(look::programIcon());
    // Otherwise Qt guesses the format, and a text that looks like markup would be rendered instead
    // of shown as written.
    setTextFormat(Qt::PlainText);
    setText(look::text(request.text));
    setIcon(qtIcon(request.icon));
    const auto specs = buttonsOf(request.buttons);
    // A default that matches none of the buttons leaves the first one chosen. With Yes/No, IDNO
    // selects No, while IDCANCEL matches nothing and leaves Yes.
    StandardButton preferred = specs.front().button;
    for (const ButtonSpec& spec : specs) {
        QAbstractButton* b = addButton(spec.button);
        // Replaces the caption alone; the button stays known to Qt as a standard button, and
        // answer() identifies it that way.
        b->setText(QString::fromUtf8(spec.label));
        if (spec.answer == request.defaultAnswer) preferred = spec.button;
    }
    setDefaultButton(preferred);
    // Escape and the close button then count as a click on this button: OK/Cancel yields IDCANCEL,
    // a lone OK yields IDOK.
    if (escapeAllowed(request.buttons)) setEscapeButton(button(specs.size() == 1 ? specs.front().button
                                                                                 : QMessageBox::Cancel));
    setWindowModality(Qt::ApplicationModal);
    // A system-modal box stays above every window until it is answered.
    if (systemModal_) setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Meaningful once exec() has returned; before that no button is clicked and the fallback is given.
int OperatorMessageBox::answer() const {
    const QAbstractButton* clicked = clickedButton();
    if (clicked) {
        // The cast serves just to match the non-const parameter of standardButton(); the button is
        // not changed.
        const StandardButton which = standardButton(const_cast<QAbstractButton*>(clicked));
        for (const ButtonSpec& spec : buttonsOf(buttons_))
            if (spec.button == which) return spec.answer;
    }
    return unansweredAnswerOf(buttons_);
}

void OperatorMessageBox::keyPressEvent(QKeyEvent* event) {
    // Qt picks an escape button by itself when none is set, such as the No of a Yes/No box. The
    // key is therefore taken here, before QMessageBox can turn it into an answer.
    if (event->matches(QKeySequence::Cancel) && !escapeAllowed(buttons_)) {
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void OperatorMessageBox::closeEvent(QCloseEvent* event) {
    if (!escapeAllowed(buttons_)) {
        // An ignored close event leaves the box open. The program can still end it through done(),
        // which does not depend on this handler.
        event->ignore();
        return;
    }
    QMessageBox::closeEvent(event);
}

void OperatorMessageBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    // The box takes the foreground: the server usually sits hidden behind other programs.
    raise();
    activateWindow();
}

OperatorInputBox::OperatorInputBox(const InputBoxRequest& request, QWidget* parent) : QInputDialog(parent) {
    setWindowTitle(look::text(request.caption));
    setWindowIcon(look::programIcon());
    setInputMode(QInputDialog::TextInput);
    setLabelText(look::text(request.prompt));
    setTextValue(look::text(request.defaultText));
    setOkButtonText(QStringLiteral("OK"));
    setCancelButtonText(QStringLiteral("Annulla"));
    setWindowModality(Qt::ApplicationModal);
}

void OperatorInputBox::showEvent(QShowEvent* event) {
    QInputDialog::showEvent(event);
    // Like the message boxes, the question takes the foreground.
    raise();
    activateWindow();
}

// A tool window with a title and no system menu: out of the task bar, closed only by "esci".
ManualClosureWindow::ManualClosureWindow(const MessageBoxRequest& request, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(look::text(request.caption));
    setWindowIcon(look::programIcon());
    // The window has a fixed size and its children fixed places, with no layout: a longer text
    // wraps inside its label but gets no extra room.
    setFixedSize(look::px(4680), look::px(3090));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(look::twipsRect(180, 120, 1140, 1140));
    picture->setPixmap(look::registerPicture(look::px(1140)));
    // Fits the picture to the label's rectangle even if rounding makes the two sizes differ.
    picture->setScaledContents(true);

    label_ = new QLabel(look::text(request.text), this);
    label_->setObjectName(QStringLiteral("Label1"));
    label_->setGeometry(look::twipsRect(1500, 120, 2955, 1515));
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setWordWrap(true);
    label_->setFont(look::formFont(QStringLiteral("MS Sans Serif"), 12, true));
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, look::darkBlue());
    label_->setPalette(pal);

    exit_ = new QPushButton(QStringLiteral("esci"), this);
    exit_->setObjectName(QStringLiteral("cmdEsci"));
    exit_->setGeometry(look::twipsRect(900, 2340, 2835, 555));
    // Enter presses the button, wherever the focus is in the window.
    exit_->setDefault(true);
    exit_->setAutoDefault(true);
    // Escape reaches QDialog::reject, which closes the window as the button does.
    connect(exit_, &QPushButton::clicked, this, &QDialog::accept);
}

int QtOperator::messageBox(const MessageBoxRequest& request) {
    if (request.id == kManualClosureId) {
        ManualClosureWindow window(request);
        window.exec();
        // This window asks nothing, so the result of exec() is dropped: the button, Escape and a
        // program stop all give IDOK.
        return IDOK;
    }
    OperatorMessageBox box(request);
    box.exec();
    // exec() returns Qt's own button value, not the caller's ID code, so the answer is taken from
    // the box.
    return box.answer();
}

bool QtOperator::inputBox(const InputBoxRequest& request, std::string& answer) {
    OperatorInputBox box(request);
    const bool ok = box.exec() == QDialog::Accepted;
    // toStdString() gives UTF-8, which cp() converts before the text is handed over. A cancelled
    // box clears the answer; the returned flag tells that from an empty text confirmed with OK.
    answer = ok ? cp(box.textValue().toStdString()) : std::string();
    return ok;
}

void QtOperator::beep() { QApplication::beep(); }

}  // namespace q2

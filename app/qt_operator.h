// The operator's message boxes on the desktop, and the one box that is a window of its own:
// the request to do the fiscal closure on the register by hand (frmManulaFiscClose).
#pragma once

#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/operator_ui.h"

class QLabel;
class QPushButton;

namespace q2 {

// A message box as the server asks it: the buttons of `Buttons`, the default one as the
// request names it (else the first), and no way around the question (Escape, the close
// button) when the buttons offer no cancel: a Yes/No or Abort/Retry/Ignore box has to be
// answered.
class OperatorMessageBox : public QMessageBox {
    Q_OBJECT
public:
    explicit OperatorMessageBox(const MessageBoxRequest& request, QWidget* parent = nullptr);
    // The answer of the button pressed. A box ended without one (the program stopping
    // while it was open) answers No, Abort, Cancel or OK, whichever it has first.
    int answer() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Buttons buttons_;
    bool systemModal_;
};

// A question answered with a line of text: the prompt, the caption and the default text
// as the request gives them, OK and "Annulla". Ended without OK (Escape, the close button,
// the program stopping) it is cancelled.
class OperatorInputBox : public QInputDialog {
    Q_OBJECT
public:
    explicit OperatorInputBox(const InputBoxRequest& request, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

// frmManulaFiscClose: caption, picture, the dark blue request and the button "esci", which
// is both the default and the cancel button.
class ManualClosureWindow : public QDialog {
    Q_OBJECT
public:
    explicit ManualClosureWindow(const MessageBoxRequest& request, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QPushButton* exitButton() const { return exit_; }

private:
    QLabel* label_;
    QPushButton* exit_;
};

class QtOperator : public OperatorUi {
public:
    static constexpr const char* kManualClosureId = "services.manual-closure";

    int messageBox(const MessageBoxRequest& request) override;
    bool inputBox(const InputBoxRequest& request, std::string& answer) override;
    void beep() override;
};

}  // namespace q2

// The department VAT-rate dialog frmAliquote on the desktop: eight boxes bound to
// AliquotePresenter, which checks, formats and stores the rates.
#pragma once

#include <array>
#include <memory>

#include <QDialog>

#include "ui/config/aliquote_presenter.h"

class QLineEdit;
class QPushButton;

namespace q2 {

struct Context;

namespace config_ui {

class QtAliquoteDialog : public QDialog {
    Q_OBJECT
public:
    explicit QtAliquoteDialog(Context& ctx, QWidget* parent = nullptr);
    ~QtAliquoteDialog() override;

    AliquotePresenter& presenter() { return *presenter_; }
    QLineEdit* casella(int indice) const { return caselle_[static_cast<std::size_t>(indice)]; }

    // Fills the boxes and shows the dialog modally, centred on its owner.
    int esegui();
    // Fills the boxes without showing the dialog.
    void carica();

    // Escape and the window's close button are "annulla".
    void reject() override;

protected:
    // A box selects its whole text when it gets the focus and is checked when it loses it.
    bool eventFilter(QObject* oggetto, QEvent* evento) override;

private:
    void aggiorna();
    void chiudiSeNascosto();

    std::unique_ptr<AliquotePresenter> presenter_;
    std::array<QLineEdit*, kReparti> caselle_{};
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdAnnulla_ = nullptr;
    bool aggiornando_ = false;
};

}  // namespace config_ui
}  // namespace q2

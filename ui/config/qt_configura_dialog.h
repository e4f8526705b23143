// The configuration dialog frmConfigura on the desktop: widgets bound to ConfiguraPresenter,
// which holds every rule; the widgets only show its state and hand it the operator's actions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "core/main_window.h"
#include "ui/config/configura_presenter.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace q2 {

struct Context;
class SerialControl;

namespace config_ui {

// The folder browser: QFileDialog's folder choice, owned by `owner`.
class QtSelettoreCartella : public SelettoreCartella {
public:
    explicit QtSelettoreCartella(QWidget* owner) : owner_(owner) {}
    std::string SfogliaCartella(const std::string& titolo) override;

private:
    QWidget* owner_;
};

// What the dialog uses besides the context and the serial control; empty members take
// the desktop's own (the present serial ports, QFileDialog, the VAT-rate dialog).
struct ServiziConfigura {
    ConfiguraPresenter::ElencoPorte elencaPorte;
    SelettoreCartella* cartella = nullptr;
    std::function<void()> apriAliquote;
};

class QtConfiguraDialog : public QDialog {
    Q_OBJECT
public:
    QtConfiguraDialog(Context& ctx, SerialControl& comm1, ServiziConfigura servizi = {}, QWidget* parent = nullptr);
    ~QtConfiguraDialog() override;

    ConfiguraPresenter& presenter() { return *presenter_; }

    // Fills the dialog, shows it modally and answers its result, "OK" or "KO".
    std::string esegui();
    // Fills the dialog from the configuration and makes it ready to be shown (esegui, or
    // show() for a test that drives it without a modal loop).
    void carica();

    // Escape and the window's close button are Annulla.
    void reject() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void costruisci();
    // Shows the presenter's state; widgets give no signal meanwhile.
    void aggiorna();
    // After an action of the operator: shows the state and closes when the presenter did.
    void dopoAzione();

    Context& ctx_;
    std::unique_ptr<QtSelettoreCartella> cartellaQt_;
    std::unique_ptr<ConfiguraPresenter> presenter_;

    struct LegameTesto {
        QLineEdit* widget;
        Campo StatoConfigura::*campo;
        bool percorso;  // a file-system path: its bytes are the file system's, not CP1252
    };
    struct LegameSpunta {
        QCheckBox* widget;
        Campo StatoConfigura::*campo;
    };
    struct LegameElenco {
        QComboBox* widget;
        Elenco StatoConfigura::*elenco;
    };
    std::vector<LegameTesto> testi_;
    std::vector<LegameSpunta> spunte_;
    std::vector<LegameElenco> elenchi_;

    QLabel* lbInterface_ = nullptr;
    QPushButton* cmdPath_ = nullptr;
    QPushButton* cmdReparti_ = nullptr;
    QPushButton* cmdAnnulla_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QGroupBox* frMSG_ = nullptr;
    bool aggiornando_ = false;
};

}  // namespace config_ui

// The configuration dialog the main window and start-up open: a fresh dialog each time,
// over the main window's serial control, owned by `parent` while it is open.
std::unique_ptr<ConfigDialog> makeQtConfigDialog(Context& ctx, SerialControl& comm1, QWidget* parent);

}  // namespace q2

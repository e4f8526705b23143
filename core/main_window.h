// The main window's logic: poll timer, poll cycle, connection check, operator commands,
// the facade's error event and the notification icon. The front ends draw it through
// MainWindowView; nothing here knows a widget.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/receipt_life.h"

namespace q2 {

struct Context;
class QuilmeraApi;

// What the logic asks of the window a front end shows.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void setStatus(const std::string& text) = 0;          // lbStatus
    virtual void setRelease(const std::string& text) = 0;         // lbRelease
    virtual void setConnectedPicture(bool connected) = 0;         // imgConnesso / imgSconnesso
    virtual void setToggleCaption(const std::string& caption) = 0;  // cmdToggleServer
    virtual void setToggleEnabled(bool enabled) = 0;
    virtual void showWindow() = 0;  // shown and brought in front of the other windows
    virtual void hideWindow() = 0;
    virtual void addTrayIcon(const std::string& tip) = 0;
    virtual void removeTrayIcon() = 0;
    virtual void showPopupMenu() = 0;  // mnFile
    // The poll timer Timer1: its ticks call frmStato::Timer1_Timer.
    virtual void startTimer(int intervalMs) = 0;
    virtual void stopTimer() = 0;
    virtual bool timerActive() const = 0;
    // Ends the program once frmStato has cleaned up (receipt closed, facade released).
    virtual void quit(int exitCode) = 0;
};

// The configuration dialog: shown modally, answers its result text "OK" or "KO".
class ConfigDialog {
public:
    virtual ~ConfigDialog() = default;
    virtual std::string showModal() = 0;
    // Whether an operator can choose other settings in it; a front end without windows
    // only says what is missing.
    virtual bool editable() const { return true; }
};

// The main window's logic. One thread: every handler runs on it, and the waits inside
// the facade, the drivers and the result-file wait let other handlers run meanwhile.
// Operator commands that would start a connection check, replace the driver or release
// the facade are held while a poll cycle or a check is on the stack and run as soon as
// it has ended (a check keeps its own request flags for start/stop and Configura).
class frmStato : private ReceiptLife::Window {
public:
    using FacadeFactory = std::function<std::unique_ptr<QuilmeraApi>()>;
    frmStato(Context& ctx, MainWindowView& view, ConfigDialog& dialog, FacadeFactory factory);
    ~frmStato() override;
    frmStato(const frmStato&) = delete;
    frmStato& operator=(const frmStato&) = delete;

    void Form_Load();
    bool isLoaded() const { return loaded_; }
    QuilmeraApi& reg();
    void ImpostaStato(const std::string& Testo);
    void AttivaTimer(bool Attiva);
    // One poll cycle's receipt (see ReceiptLife), run inside a handler of this window: the
    // operator's commands wait for it, and the status shows the register's state afterwards.
    bool ElaboraScontrino();
    // The receipt's life. A caller outside the window's handlers that runs it holds an Impegno,
    // as start-up does.
    ReceiptLife& vita() { return vita_; }
    void reg_Errore(std::int32_t& Numero, std::string& Descrizione);
    void Timer1_Timer();
    void cmdToggleServer_Click();
    void cmdNascondi_Click();
    void mnApriServer_Click();
    void mnConfig_Click();
    void cmdEsci_Click();
    void Form_Unload(int exitCode = 0);
    void AggiungiIconaTray(const std::string& tip);
    void RimuoviIconaTray();
    void MessaggioTray(int message);
    bool fErroreModello() const { return fErroreModello_; }
    bool connected() const { return connesso_; }

    // Set by start-up: runs start-up again after the configuration dialog's OK.
    std::function<void()> rieseguiAvvio;

    // Held by a caller outside the window (start-up handing the model to the facade)
    // while it is inside a facade call: a quit that arrives meanwhile waits for it.
    class Impegno {
    public:
        explicit Impegno(frmStato& stato);
        ~Impegno();
        Impegno(const Impegno&) = delete;
        Impegno& operator=(const Impegno&) = delete;

    private:
        frmStato& stato_;
        int eccezioni_;
    };

private:
    // What the receipt's life asks of the window.
    bool registerConnected() const override { return connesso_; }
    bool checkRegisterForReceipt() override { return verificaPerLoScontrino(); }
    std::string checkFailure() const override { return messaggioVerifica_; }
    std::int64_t pollIntervalMs() const override;
    bool closeRequested() const override { return chiusuraTrattenuta_; }

    void impostaCaption(const std::string& caption);
    void avviaFerma();
    void nascondi();
    void configura();
    void scarica(int exitCode);
    void trattieni(std::function<void()> comando);
    void eseguiComandiTrattenuti();
    bool eseguiRichiesteVerifica();
    std::int32_t verificaConnessione(std::string& guasto);
    void annotaVerifica(std::int32_t esito, const std::string& guasto);
    bool verificaPerLoScontrino();
    bool passoConfigurazione(const std::function<void()>& passo);
    // The poll tick's work, and what a tick cut short by a fault (`perche`) ends with.
    void cicloDiPolling();
    void cicloFallito(const std::string& perche);
    void scriviLog(const std::string& riga);

    Context& ctx_;
    MainWindowView& view_;
    ConfigDialog& dialog_;
    FacadeFactory factory_;
    std::unique_ptr<QuilmeraApi> reg_;

    bool loaded_ = false;
    bool scaricato_ = false;  // the window has been closed: nothing more runs
    bool chiusuraTrattenuta_ = false;  // a close waits for the handlers on the stack
    bool iconaPresente_ = false;
    bool connesso_ = false;   // imgConnesso visible
    std::string caption_ = " in Avvio";
    int intervallo_ = 0;

    bool fVerificaInCorso_ = false;
    bool fErroreModello_ = false;
    bool fRichiestaConfigura_ = false;
    bool fRichiestaAvviaFerma_ = false;
    std::int32_t ContaCicli_ = 0;
    bool registratorePerso_ = false;  // the loss of the register is logged, its return not yet
    std::string messaggioVerifica_;   // what a receipt gets while the check fails

    int profondita_ = 0;   // handlers of this window on the stack
    int cicli_ = 0;        // poll cycles on the stack
    bool dialogoAperto_ = false;
    std::deque<std::function<void()>> trattenuti_;

    ReceiptLife vita_;
};

}  // namespace q2

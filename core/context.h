// The module-wide state of the server: configuration values, the current receipt,
// the outcome message, the flags the executor and the drivers share, and the
// platform services every part reaches through it. One instance per server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/log_file.h"
#include "core/receipt_file.h"
#include "platform/delivery.h"
#include "platform/operator_ui.h"

namespace q2 {

class Clock;
class EventPump;
class MousePointer;
class OperatorUi;
class SettingsStore;
class QuilmeraApi;
class ReceiptPreview;
class PrinterDevice;

// Values filled by LeggiConfigurazione.
struct Config {
    std::int16_t CfgModel = 0;
    std::int16_t CfgComPort = 0;
    std::int16_t CfgId = 0;
    std::string CfgPath;
    bool CfgLog = false;
    bool CfgNoTest = false;
    std::string CfgIP;
    std::int32_t CfgTcpPort = 0;  // 1..65535
    std::int32_t CfgInterval = 0;
    bool CfgSilent = false;
    bool CfgSyncMode = false;
    bool CfgAllow0Price = false;
    bool CfgDontClose = false;
    bool CfgAutoIgnore = false;
    bool CfgAutoIgnoreErrGeneric = false;
    std::int32_t CfgCicliCheck = 0;
    std::int16_t CfgWrStatoRT = 0;
    bool CfgWrStatoRTOnVoid = false;
    bool CfgDebugFileScontrino = false;
};

// The register's payment numbers of the tender map (LeggiTotalizzatori).
struct TenderNumbers {
    std::int16_t TotContante = 0, TotAssegni = 0, TotBancomat = 0, TotCarte = 0, TotNonPagato = 0, TotCM = 0,
                 TotCS = 0, TotCF = 0, TotSN = 0, TotTR = 0, TotSP = 0, TotBM = 0;
};

// Application names of the per-user settings store.
inline constexpr const char* kSettingsApp = "QUILMERA2";    // section "CONFIG"
inline constexpr const char* kExecutableApp = "quilmera2";  // "Intestazione", "DEMO", ...

struct Context {
    Context(Clock& c, EventPump& p, OperatorUi& u, SettingsStore& s, std::string dir)
        : clock(c), pump(p), ui(u), settings(s), programDir(std::move(dir)) {}

    Clock& clock;
    EventPump& pump;
    OperatorUi& ui;
    SettingsStore& settings;
    std::string programDir;  // where QUILMERA2.INI, QUILMERA2.LOG and logo.bmp live

    Config cfg;
    bool fModoRT = false;  // the register works in RT mode
    std::string FileScontrino;
    std::string FileRes;

    std::shared_ptr<clsLogFile> LogFile;  // the program log; replaced by every start-up run
    bool CfgDebug = false;                // protocol traces on
    std::int16_t MaxTextLen = 0;

    std::string MsgRisultato;
    std::string CodiceLotteriaScontrino;
    bool fResoInCorso = false;
    bool fAnnulloEseguito = false;
    bool fScontrinoNF = false;
    bool fModelloNonSupportato = false;
    // What of the line's last command left us, reported where its bytes were written (the
    // serial control the facade wires, the links' sockets and HTTP clients, notSent() in
    // core/answer.h): a line whose command surely never reached the register whole is never
    // passed over. The executor resets it before each line and payment.
    Delivery delivery;
    // A driver that holds a sale row back and sends it ahead of the next operation sets this
    // when that row, not the operation, failed: the result belongs to the held row's line.
    // The executor resets it with `delivery`.
    bool fRigaTrattenutaFallita = false;
    bool fDbg = false;  // started with /DBG: a few drivers show how far their set-up went
    TenderNumbers tot;

    ReceiptFile scontrino;       // NumFileScontrino
    QuilmeraApi* reg = nullptr;  // the facade, owned by the server window

    // The receipt preview window and the default printer of the reference registers; a
    // front end may put its own here, else the headless ones are made on first use.
    std::shared_ptr<ReceiptPreview> preview;
    std::shared_ptr<PrinterDevice> printer;
    // The main window's mouse pointer (the hourglass of a few drivers); nullptr: none.
    MousePointer* mousePointer = nullptr;

    // Set by the server window: the status text.
    std::function<void(const std::string&)> impostaStato;
    // Set by the server window: told right before the receipt's close goes to the register,
    // so that the execution journal can say so after a crash.
    std::function<void()> primaDellaChiusura;

    std::string iniPath() const { return programDir + "/QUILMERA2.INI"; }
    void ImpostaStato(const std::string& text) const { if (impostaStato) impostaStato(text); }
    clsLogFile* log() const { return LogFile.get(); }
    // Nobody answers the boxes: silent mode, or a front end nobody is at.
    bool senzaOperatore() const { return cfg.CfgSilent || !ui.operatorPresent(); }
};

}  // namespace q2

// What both front ends build the same way: the context with its clock and settings store,
// the main window's serial control, the main window's logic with its facade, start-up with
// the single-instance lock, the drivers' registration, and the stop signals. A front end
// brings its operator, its event pump and its windows, and runs its own main loop.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial_control.h"
#include "platform/settings_store.h"

namespace q2 {

class Avvio;
class CallbackPump;
class ConfigDialog;
class MainWindowView;
class MousePointer;
class OperatorUi;
class SplashView;
class WaitWindow;
class frmStato;

// Set from a signal handler (SIGINT, SIGTERM, SIGHUP): the pump closes the main window as soon as
// it may.
extern std::atomic<bool> gStopRequested;

// The windows a front end draws.
struct FrontEndWindows {
    MainWindowView& view;
    ConfigDialog& dialog;
    SplashView& splash;
    WaitWindow* waitWindow = nullptr;      // the fiscal closure's wait window; nullptr: none shown
    MousePointer* mousePointer = nullptr;  // the drivers' hourglass; nullptr: none shown
};

class ServerWiring {
public:
    // Installs the stop signals' handler, registers the drivers and builds the context.
    ServerWiring(const std::string& programDir, CallbackPump& pump, OperatorUi& ui);
    ~ServerWiring();
    ServerWiring(const ServerWiring&) = delete;
    ServerWiring& operator=(const ServerWiring&) = delete;

    Clock& clock() { return clock_; }
    Context& ctx() { return ctx_; }
    SerialControl& comm1() { return comm1_; }

    // Builds the main window's logic and start-up on the front end's windows, and puts the
    // serial receive dispatch and the stop-signal check on the pump.
    void attach(const FrontEndWindows& windows);
    frmStato& stato() { return *stato_; }

    // Run after a stop signal asked the main window to close: the close waits for the
    // handlers on the stack, so a front end with modal windows ends them here.
    std::function<void()> afterStopRequest;

    // Runs start-up. True: the server runs. False: the process ends with exitCode().
    bool start();
    int exitCode() const;
    const std::string& motivoUscita() const;

private:
    CallbackPump& pump_;
    SystemClock clock_;
    IniSettingsStore settings_;
    Context ctx_;
    SerialControl comm1_;
    files::InstanceLock lock_;
    WaitWindow* waitWindow_ = nullptr;
    std::vector<int> pollers_;
    std::unique_ptr<frmStato> stato_;
    std::unique_ptr<Avvio> avvio_;
};

}  // namespace q2

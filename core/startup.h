// Start-up: from process start to a hidden main window whose poll timer runs.
#pragma once

#include <functional>
#include <string>

#include "core/version.h"

namespace q2 {

struct Context;
class ConfigDialog;
class frmStato;

// The splash window, as the front end shows it (the headless one prints a line).
class SplashView {
public:
    virtual ~SplashView() = default;
    virtual void show(const std::string& versionText) = 0;
    virtual void close() = 0;
    // Whether the splash is on a screen (only then start-up lets it stay 4 seconds).
    virtual bool visible() const = 0;
};

class Avvio {
public:
    // `istanzaUnica` takes the single-instance lock: false when another server runs on
    // the same program folder.
    Avvio(Context& ctx, frmStato& stato, ConfigDialog& dialog, SplashView& splash,
          std::function<bool()> istanzaUnica);

    // Runs start-up. True: the server runs. False: the process must end with exitCode().
    bool Main();
    int exitCode() const { return exitCode_; }
    // Why start-up ended the process, when the log alone says it otherwise ("" if not).
    const std::string& motivoUscita() const { return motivoUscita_; }

    // Exit codes of a start-up that ends the process.
    static constexpr int kGiaAttivo = 3;
    static constexpr int kConfigurazioneAnnullata = 2;
    static constexpr int kResFileInaccessibile = 4;
    // The register could not be opened and no dialog can offer another model: the stored
    // model is kept, and a later start may find the register (sysexits' EX_UNAVAILABLE).
    static constexpr int kRegistratoreNonRaggiungibile = 69;

private:
    Context& ctx_;
    frmStato& stato_;
    ConfigDialog& dialog_;
    SplashView& splash_;
    std::function<bool()> istanzaUnica_;
    bool istanzaPresa_ = false;
    int exitCode_ = 0;
    std::string motivoUscita_;
};

}  // namespace q2

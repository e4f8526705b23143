// Everything a core test needs: a temporary program folder and exchange folder, a fake
// clock, a scripted operator, a settings store inside the temporary folder, a recording
// facade and the Context that ties them together (log on, time stamps on).
#pragma once

#include <memory>
#include <string>

#include "core/context.h"
#include "platform/event_pump.h"
#include "platform/settings_store.h"
#include "support/fake_clock.h"
#include "support/late_pump.h"
#include "support/recording_facade.h"
#include "support/scripted_operator.h"
#include "support/temp_dir.h"

namespace q2::test {

struct TestContext {
    TestContext();
    // The same on another clock (a benchmark's real one); `clock` then stands unused.
    explicit TestContext(Clock& other);

    TempDir tmp;
    std::string programDir;   // tmp/prog
    std::string exchangeDir;  // tmp/exchange (CfgPath)
    FakeClock clock;
    LatePump pump;
    ScriptedOperator ui;
    IniSettingsStore settings;
    RecordingFacade reg;
    Context ctx;

    std::string logText() const;  // QUILMERA2.LOG as it stands
    // Writes SCONTR<ID>.TXT in the exchange folder (lines joined with CR LF).
    void writeReceipt(const std::string& content) const;
    // The same, written under another name of the folder and renamed to it, as a till does.
    void writeReceiptRenamed(const std::string& content) const;
    // Opens the receipt file as the poll cycle does.
    void openReceipt();
};

}  // namespace q2::test

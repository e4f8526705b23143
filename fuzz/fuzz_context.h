// A server's context for the targets that read through it: silent, without a log, in a
// temporary program folder that holds QUILMERA2.INI and the settings store, with a
// recording facade as its register.
#pragma once

#include <string>

#include "core/context.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/settings_store.h"
#include "support/recording_facade.h"
#include "support/temp_dir.h"

namespace q2::fuzz {

// A silent server asks nobody: a box is a broken property.
class NoOperator : public OperatorUi {
public:
    int messageBox(const MessageBoxRequest& request) override { fail("a silent server opens no box", request.text); }
};

struct FuzzContext {
    test::TempDir tmp;
    SystemClock clock;
    CallbackPump pump;
    NoOperator ui;
    IniSettingsStore settings{tmp.file("config")};
    test::RecordingFacade reg;
    Context ctx{clock, pump, ui, settings, tmp.path()};

    FuzzContext() {
        ctx.cfg.CfgSilent = true;
        ctx.reg = &reg;
    }
};

}  // namespace q2::fuzz

// A facade over fake drivers and a recording serial control, with one event sequence that
// holds the control's settings, the drivers' lives and calls, and the facade's error events.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/numbers.h"
#include "facade/quilmera.h"
#include "support/fake_driver.h"
#include "support/recording_serial_control.h"
#include "support/test_context.h"

namespace q2::test {

inline std::string hexNumber(std::int32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(n));
    return buf;
}

class FacadeTest : public ::testing::Test {
protected:
    FacadeTest() {
        reg.setErrorHandler([this](std::int32_t& numero, std::string& descrizione) {
            errori.emplace_back(numero, descrizione);
            events.push_back("Errore " + hexNumber(numero));
        });
        fakeDrivers().defaultResult = 7;
        tc.ctx.MaxTextLen = 77;
    }

    void writeIni(const std::string& content) { tc.tmp.write("prog/QUILMERA2.INI", content); }
    // Sets the port and the model, then forgets what the setting recorded.
    void setModel(std::int32_t model, std::int16_t port = 3) {
        reg.setComPort(port);
        reg.setModelloRegistratore(model);
        events.clear();
        errori.clear();
    }
    FakeDriver* fake() const { return dynamic_cast<FakeDriver*>(reg.driver()); }

    std::vector<std::string> events;
    FakeDriverRegistration fakes{events};
    TestContext tc;
    RecordingSerialControl comm1{tc.ctx.iniPath(), tc.clock, events};
    Quilmera reg{tc.ctx, comm1};
    std::vector<std::pair<std::int32_t, std::string>> errori;
};

// Every supported model number, in table order.
inline std::vector<std::int32_t> supportedModels() {
    std::vector<std::int32_t> models;
    for (const ModelRow& row : modelRows())
        if (row.supported) models.push_back(row.model);
    return models;
}

}  // namespace q2::test

// A headless server in silent mode, and a till that does what the README tells a client: drop
// the receipt, read the result file and delete it, and drop the next receipt once the server
// has removed this one. The connection check runs every `cicli` cycles of 50 ms between the
// receipts, so that whatever the idle server writes would be found by the till.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace q2::test::e2e {

class SilentTill {
public:
    // `iniLines`: the register's lines of QUILMERA2.INI; `settingsLines`: its keys of [CONFIG]
    // in the settings store.
    SilentTill(const std::string& model, const std::string& iniLines, const std::string& settingsLines,
               int cicli = 100000, const std::string& config = "") {
        for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
        dir.write("config/QUILMERA2/settings.ini",
                  exchanged("[CONFIG]\nMODEL=" + model + "\n" + settingsLines + "ID=1\nPATH=" + dir.file("exchange") +
                            "\nLOG=Y\n"));
        dir.write("prog/QUILMERA2.INI", exchanged("[CONFIG]\nSYNCMODE=1\nSILENT=1\nINTERVAL=50\nCICLICHECK=" +
                                                  std::to_string(cicli) + "\n" + config + iniLines));
        server = std::make_unique<ServerProcess>(QUILMERA2_BINARY, dir);
        started = waitPolling(dir, std::chrono::seconds(20));
    }
    ~SilentTill() {
        if (!server) return;
        server->stop();
        EXPECT_EQ(server->wait(std::chrono::seconds(20)), 0);
    }

    // The receipt's result as the till reads it (kAbsent when none came); a copy the server
    // kept of a failed receipt is taken away.
    std::string deliver(const std::string& receipt) {
        const std::string result = q2::test::deliver(dir, exchanged(receipt), std::chrono::seconds(20));
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
        return result;
    }
    bool resultThere() const { return dir.exists("exchange/RESULT1.RES"); }
    std::string log() const { return readOr(dir, "prog/QUILMERA2.LOG"); }

    TempDir dir;
    std::unique_ptr<ServerProcess> server;
    bool started = false;
};

// The result line of a result file ("RESULT= 1"), "" when it has none.
inline std::string resultLineOf(const std::string& result) {
    const std::size_t at = result.find("RESULT=");
    if (at == std::string::npos) return "";
    const std::size_t end = result.find_first_of("\r\n", at);
    return result.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace q2::test::e2e

// The register maker's service as the command-file driver sees it: a thread that takes
// every command file written at its path, records it and answers by command kind: the
// error file, the answer files the commands name, the void's export files.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace q2::test {

class WinEcrServiceSim {
public:
    struct Reply {
        bool take = true;           // false: the file is left where it is
        std::string errorText;      // written to the error file before taking ("" none)
        bool writeError = false;    // write the error file even when errorText is empty
        bool answer = true;         // write the answer / export files the command names
    };
    // `commandPath`: the command file; `errorPath`: the error file it writes.
    WinEcrServiceSim(std::string commandPath, std::string errorPath);
    ~WinEcrServiceSim();

    // Decides what to do with one command file (its text); the default takes it and answers.
    std::function<Reply(const std::string&)> script;
    // Answer texts of the questions.
    std::string matricola = "25IAT999999";
    std::string statoRT = "1";
    std::string lastSco = "0012 0034";
    // Export files of a void, written at the paths its commands name.
    std::string iva, reparti, giornale;

    std::vector<std::string> taken() const;
    void stop();

private:
    void run();
    void handle(const std::string& text);

    std::string command_, error_;
    mutable std::mutex mutex_;
    std::vector<std::string> taken_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace q2::test

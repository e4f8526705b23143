// The register maker's service as the command-file driver sees it: a thread that takes
// every command file written at its path (in one step, renaming it to a name of its own, so
// a file the driver took back first is never run), records it and answers by command kind: the
// error file, the answer files the commands name, the void's export files. Like the
// register, it numbers the sale documents it closes and keeps them in its journal, so that
// a void by numbers finds them in the day's export unless a test scripts the exports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/answer_fault.h"

namespace q2::test {

class WinEcrServiceSim {
public:
    struct Reply {
        bool take = true;           // false: the file is left where it is
        std::string errorText;      // written to the error file before taking ("" none)
        bool writeError = false;    // write the error file even when errorText is empty
        bool answer = true;         // write the answer / export files the command names
    };
    // `commandPath`: the command file; `errorPath`: the error file it writes. Started paused,
    // it takes nothing until resume(): a file already there waits for the test's script.
    WinEcrServiceSim(std::string commandPath, std::string errorPath, bool paused = false);
    ~WinEcrServiceSim();

    // Decides what to do with one command file (its text); the default takes it and answers.
    std::function<Reply(const std::string&)> script;
    // The register's refusal of a command file whose text holds the match: the service writes
    // its error file (the one answer of its own this exchange has; nothing else is spoiled).
    AnswerFault faults;
    // Answer texts of the questions; without `lastSco` the register answers its own numbers,
    // closure and last document ("0012 0034" before the first document).
    std::string matricola = "25IAT999999";
    std::string statoRT = "1";
    std::optional<std::string> lastSco;
    // Export files of a void, written at the paths its commands name; empty ones are the
    // register's own: its VAT table, its departments, and its journal of the asked day.
    std::string iva, reparti, giornale;

    // A slow service: each command file waits this long in the folder before it is taken
    // (quilmera2-sim --late MS).
    std::atomic<std::int64_t> takeLateMs{0};
    // A service slow to answer: the answer files a command file names are written this long
    // after it was taken, not before (quilmera2-sim --answer-late MS); the error file still
    // comes with the take.
    std::atomic<std::int64_t> answerLateMs{0};

    std::vector<std::string> taken() const;
    // The looks at the folder finished so far (paused or not), for a clock that waits for one.
    std::uint64_t looks() const { return looks_; }
    void stop();
    // A paused service looks at its folder no more until resume(); takeNow() has it take a
    // command file there at once, from the caller's thread.
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    void takeNow();

    // One sale line of a document in the register's journal.
    struct Sold {
        std::string description;
        int department = 0;
        long long cents = 0;
    };
    struct Document {
        std::string day;  // ddMMyy
        int closure = 0, number = 0;
        std::vector<Sold> lines;
    };
    std::vector<Document> journal() const;

private:
    void run();
    void handle(const std::string& text);
    // Follows the register's document through the command file: sale lines, then its close
    // (the caller holds the lock).
    void book(const std::string& text);
    std::string ownLastSco() const;
    std::string ownJournal(const std::string& day) const;

    std::string command_, error_;
    mutable std::mutex mutex_;
    std::vector<std::string> taken_;
    int closure_ = 12, lastDocument_ = 34;
    std::vector<Sold> open_;
    bool openIsSale_ = true;
    std::vector<Document> journal_;
    // Answer files held by answerLateMs, each with when it is written.
    struct Held {
        std::chrono::steady_clock::time_point at;
        std::string path, content;
    };
    std::vector<Held> held_;
    std::atomic<bool> running_{true};
    std::atomic<bool> paused_{false};
    std::atomic<std::uint64_t> looks_{0};
    std::thread thread_;
};

}  // namespace q2::test

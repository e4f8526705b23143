// The real quilmera2 binary, run on a temporary folder: program folder "prog", settings
// store "config" (XDG_CONFIG_HOME), standard output and error in "stdout.txt" and
// "stderr.txt". The tests of the binary drive it the way a till does, through files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/accounts.h"
#include "support/temp_dir.h"

namespace q2::test {

struct ServerOptions {
    // false: the desktop front end, without --headless, on Qt's offscreen platform with a
    // display named (so the program chooses its windows, which nobody sees or answers); its
    // standard error goes to "stdout.txt" too, next to what Qt itself says.
    bool headless = true;
    // Extra NAME=value settings of the program's environment.
    std::vector<std::string> environment{};
    // Standard input is a terminal (a pseudo-terminal the test answers through answer()):
    // the headless server asks its questions there and waits for each answer.
    bool terminal = false;
    // The user and group the server runs as (the test's own when unset); see support/accounts.h.
    std::optional<Account> account{};
    // With an account: the server keeps CAP_LEASE, as the README's systemd unit grants it.
    bool leaseCapability = false;
};

class ServerProcess {
public:
    // Starts `binary --headless --dir <dir>/prog` (without --headless when the options say
    // so) followed by `extraArgs`.
    ServerProcess(const std::string& binary, const TempDir& dir, std::vector<std::string> extraArgs = {},
                  ServerOptions options = {});
    // A server still running is killed.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits for the process to end: its exit status, or -1 when it did not end in time.
    int wait(std::chrono::milliseconds limit);
    // Asks the server to stop, as Ctrl+C does.
    void stop();
    // Sends `sig` to the server (SIGKILL: a crash; SIGHUP: its terminal closed).
    void signal(int sig);
    // Types `line` and Enter on the server's terminal (options.terminal); an answer typed
    // before its question waits for it.
    void answer(const std::string& line);
    // Ctrl+D on the server's terminal, at the start of a line: the read there ends.
    void endInput();

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int terminal_ = -1;  // the master side of the server's standard input
};

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Waits until the server polls its exchange folder (its first connection check is over), so
// that a receipt dropped afterwards is not taken for one left from a previous run.
bool waitPolling(const TempDir& dir, std::chrono::milliseconds limit);

}  // namespace q2::test

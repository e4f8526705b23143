/*
 * Starts the server binary in a child process with its files in the test's folder, and controls it
 * through signals and, when asked, a pseudo-terminal. The constructor prepares arguments,
 * environment and paths before fork(), so that the child only has to apply them and call execv().
 * The parent keeps the process id and the master side of the terminal; wait() collects the exit
 * status, and the destructor kills and reaps a server whose end was not collected.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace q2::test {

using namespace std::chrono_literals;

ServerProcess::ServerProcess(const std::string& binary, const TempDir& dir, std::vector<std::string> extraArgs,
                             ServerOptions options) {
    std::string program = binary;
    if (options.account) {
        // The build tree may sit under a folder the other account cannot enter (a home of mode
        // 0700, /root): it runs a copy in the test's own folder.
        const std::string bin = dir.file("bin");
        std::filesystem::create_directories(bin);
        // The mode is set explicitly because the umask may have withheld access for other users
        // when the folder was created.
        if (::chmod(bin.c_str(), 0755) != 0) throw std::runtime_error("cannot open " + bin + " to the server's account");
        program = bin + "/" + std::filesystem::path(binary).filename().string();
        std::filesystem::copy_file(binary, program, std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> args = {program, "--dir", dir.file("prog")};
    if (options.headless) args.insert(args.begin() + 1, "--headless");
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<std::string>& environment = options.environment;
    // The child applies these in order and a later putenv() replaces an earlier one of the same
    // name, so this folder wins over an XDG_CONFIG_HOME given in the options.
    environment.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
    if (!options.headless) {
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        environment.push_back("DISPLAY=:99");
    }
    const std::string out = dir.file("stdout.txt");
    const std::string err = options.headless ? dir.file("stderr.txt") : out;
    std::string terminalPath = "/dev/null";
    if (options.terminal) {
        // O_CLOEXEC keeps the master side out of the server, which must hold only the slave end;
        // O_NOCTTY keeps the terminal from becoming the test's controlling one.
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || grantpt(terminal_) != 0 || unlockpt(terminal_) != 0) throw std::runtime_error("no pty");
        terminalPath = ptsname(terminal_);
    }
    pid_ = fork();
    if (pid_ == 0) {
        // putenv() stores the pointer, not a copy; the strings live in options, which outlasts the
        // execv() below.
        for (std::string& e : environment) putenv(e.data());
        const int in = open(terminalPath.c_str(), O_RDWR | O_NOCTTY);
        // What the test types is not echoed back into a pty nobody reads.
        termios t{};
        // Fails on /dev/null, which has no terminal settings, so the echo step applies to the
        // pseudo-terminal only.
        if (tcgetattr(in, &t) == 0) {
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(in, TCSANOW, &t);
        }
        dup2(in, 0);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(outFd, 1);
        // When both streams go to one file they share one descriptor and so one write position;
        // opening the file twice would let them overwrite each other.
        dup2(err == out ? outFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its output files stay the test's; from here on it is the other user.
        if (options.account && !becomeAccount(*options.account, options.leaseCapability)) {
            const std::string why = std::string("cannot switch to the server's account: ") + std::strerror(errno) + "\n";
            (void)!write(2, why.data(), why.size());
            // _exit() skips the exit handlers and buffered output that the child inherited from
            // the test process. 126 and 127 follow the shell's codes for a program that cannot be
            // run and one that is not found.
            _exit(126);
        }
        execv(argv[0], argv.data());
        const std::string why = "cannot run " + args[0] + ": " + std::strerror(errno) + "\n";
        (void)!write(2, why.data(), why.size());
        _exit(127);
    }
}

ServerProcess::~ServerProcess() {
    // Once wait() has collected the status the system may give the id to another process, so it
    // must not be signalled any more.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
}

void ServerProcess::answer(const std::string& line) {
    const std::string typed = line + "\n";
    if (write(terminal_, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        throw std::runtime_error("cannot type on the server's terminal");
}

void ServerProcess::endInput() {
    const char eof = 0x04;  // VEOF of a terminal in its canonical mode
    if (write(terminal_, &eof, 1) != 1) throw std::runtime_error("cannot type on the server's terminal");
}

int ServerProcess::wait(std::chrono::milliseconds limit) {
    int code = -1;
    waitUntil(
        [&] {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
            exited_ = true;
            // A death by signal is reported as the shell does it: SIGKILL, number 9, gives 137.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        },
        limit);
    return code;
}

void ServerProcess::stop() { signal(SIGTERM); }

void ServerProcess::signal(int sig) { kill(pid_, sig); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Checked before the clock, so the condition is tested at least once even with a zero
        // limit, and once more after the last sleep.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

bool waitPolling(const TempDir& dir, std::chrono::milliseconds limit) {
    return waitUntil(
        [&] {
            // Searches the whole output so far, so it stays true once the text has been printed,
            // even if the server has since moved on.
            return dir.exists("stdout.txt") && dir.read("stdout.txt").find("attesa scontrino...") != std::string::npos;
        },
        limit);
}

}  // namespace q2::test

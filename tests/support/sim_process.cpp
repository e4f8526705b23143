#include "support/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace q2::test {

SimulatorProcess::SimulatorProcess(const std::string& binary, std::vector<std::string> args,
                                   const std::string& output) {
    args.insert(args.begin(), binary);
    pid_ = ::fork();
    if (pid_ == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

SimulatorProcess::~SimulatorProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

void SimulatorProcess::freeze() { ::kill(pid_, SIGSTOP); }
void SimulatorProcess::thaw() { ::kill(pid_, SIGCONT); }
void SimulatorProcess::restart() { ::kill(pid_, SIGUSR1); }

std::string afterLabel(const std::string& text, const std::string& label) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(label);
        if (at != std::string::npos) return line.substr(at + label.size());
    }
    return {};
}

std::string iniLines(const std::string& words) {
    std::istringstream in(words);
    std::string out;
    for (std::string word; in >> word;) out += word + "\r\n";
    return out;
}

}  // namespace q2::test

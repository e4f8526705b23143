/*
 * Runs a simulator as a child process, steers it with signals and learns what it did from the file
 * its output goes to. simulatorPorts polls that file for the connection line; the words it returns
 * can go to setUpServerOnSimulator, which turns them into the [PORTS] section of a server's INI
 * file. simulatorReceived rereads the same file for the commands logged there.
 */
#include "support/sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/server_process.h"

namespace q2::test {

SimulatorProcess::SimulatorProcess(const std::string& binary, std::vector<std::string> args,
                                   const std::string& output) {
    args.insert(args.begin(), binary);
    pid_ = ::fork();
    if (pid_ == 0) {
        // Truncating drops what an earlier run left under the same name.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // execv needs an array ended by a null pointer; its entries point into `args`, which
        // therefore has to stay unchanged until the call.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

SimulatorProcess::~SimulatorProcess() {
    // To kill, 0 or a negative number means a group of processes and not one child, so nothing is
    // signalled or waited for.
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
    // Any white space parts the words, so a value cannot hold a blank: "A=1 B=2" becomes
    // "A=1\r\nB=2\r\n".
    for (std::string word; in >> word;) out += word + "\r\n";
    return out;
}

std::string simulatorPorts(const std::string& output) {
    std::string said;
    waitUntil(
        [&] {
            // Reopened and read whole at each poll, because the simulator may have written more
            // since the last one.
            std::ifstream file(output);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            said = afterLabel(text, "QUILMERA2.INI: [PORTS] ");
            return !said.empty();
        },
        std::chrono::seconds(20));
    return said;
}

void setUpServerOnSimulator(const TempDir& dir, int model, const std::string& ports, const std::string& config) {
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nID=1\r\nPATH=" + dir.file("exchange") +
                                                   "\r\nLOG=Y\r\nMODEL=" + std::to_string(model) + "\r\nCOMPORT=3\r\n");
    // `config` has to come before the [PORTS] header, or its lines would belong to that section.
    dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nSILENT=1\r\nINTERVAL=50\r\nCICLICHECK=100000\r\n" + config +
                                        "[PORTS]\r\n" + iniLines(ports));
}

std::vector<std::string> simulatorReceived(const std::string& output) {
    std::vector<std::string> out;
    std::ifstream file(output);
    for (std::string line; std::getline(file, line);)
        if (line.rfind("<- ", 0) == 0) out.push_back(line.substr(3));
    return out;
}

}  // namespace q2::test

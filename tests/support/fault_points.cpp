/*
 * Turns a FaultPoints description into the NAME=value settings that load and aim the preloaded
 * library, then reads back what that library leaves behind. Settings must be made before the
 * server starts, since the library reads them once, at load. Afterwards countedCalls parses the
 * log, callShape makes its entries comparable between runs, and Pause answers a program held at a
 * call through the pause file and its pipe.
 */
#include "support/fault_points.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace q2::test {

namespace {

// A preloaded library comes before the sanitizer's runtime, which then need not be first.
std::string sanitizerOptions() {
    std::string options = "ASAN_OPTIONS=";
    if (const char* own = std::getenv("ASAN_OPTIONS")) options += std::string(own) + ":";
    // Put last, so it prevails over the same flag in the caller's own options.
    return options + "verify_asan_link_order=0";
}

// `library`, or its copy in `folder` (made there first) when a folder is given.
std::string libraryIn(const std::string& folder, const std::string& library) {
    if (folder.empty()) return library;
    // The modes are set explicitly because the umask may have narrowed them, and another account
    // must enter the folder and read the copy.
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const std::string copy = folder + "/" + std::filesystem::path(library).filename().string();
    std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    return copy;
}

}  // namespace

// Not a plain getter: it may copy libraries, remove an old pause file and make the pipe, so call
// it before each start.
std::vector<std::string> FaultPoints::environment() const {
    // The copy-only library first: this one then sees the calls that reach the file system.
    std::string preload = "LD_PRELOAD=";
    if (copyOnly) preload += libraryIn(libraries, QUILMERA2_COPY_ONLY_PRELOAD) + ":";
    preload += libraryIn(libraries, QUILMERA2_FAULT_POINTS_PRELOAD);
    std::string folders;
    for (const std::string& f : under) folders += (folders.empty() ? "" : ":") + f;
    std::vector<std::string> env = {preload, sanitizerOptions(), "Q2_FAULT_UNDER=" + folders};
    // The library knows two points: the first uses Q2_FAULT_AT, the second Q2_FAULT_AT_2; further
    // ones are ignored.
    for (std::size_t i = 0; i < points.size() && i < 2; ++i) {
        const std::string suffix = i == 0 ? "" : "_2";
        env.push_back("Q2_FAULT_ONLY" + suffix + "=" + points[i].only);
        if (!points[i].at.empty()) env.push_back("Q2_FAULT_AT" + suffix + "=" + points[i].at);
        env.push_back("Q2_FAULT" + suffix + "=" + points[i].fault);
    }
    if (!log.empty()) env.push_back("Q2_FAULT_LOG=" + log);
    if (!pauseAt.empty() && !pauseFile.empty()) {
        const std::string fifo = pauseFile + ".fifo";
        // A count left by an earlier run would make Pause::at() report a wait that has not begun.
        std::filesystem::remove(pauseFile);
        if (::access(fifo.c_str(), F_OK) != 0) ::mkfifo(fifo.c_str(), 0666);
        ::chmod(fifo.c_str(), 0666);
        env.push_back("Q2_FAULT_PAUSE_AT=" + pauseAt);
        env.push_back("Q2_FAULT_PAUSE=" + pauseFile);
    }
    return env;
}

std::vector<std::string> serverFolders(const std::string& dir) { return {dir + "/prog", dir + "/exchange"}; }

std::vector<std::string> copyOnlyEnvironment() {
    return {std::string("LD_PRELOAD=") + QUILMERA2_COPY_ONLY_PRELOAD, sanitizerOptions()};
}

// "7 rename /d/prog/a -> /d/prog/b = 0" gives number 7, kind rename, both paths and result 0. A
// log that cannot be opened gives an empty list.
std::vector<CountedCall> countedCalls(const std::string& log) {
    std::vector<CountedCall> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // "N kind path[ -> path] = result"
        const std::size_t result = line.rfind(" = ");
        std::istringstream head(line.substr(0, result));
        CountedCall call;
        // Skips a line without a result or a leading number and kind.
        if (result == std::string::npos || !(head >> call.number >> call.kind)) continue;
        std::string paths;
        std::getline(head >> std::ws, paths);
        const std::size_t arrow = paths.find(" -> ");
        call.path = paths.substr(0, arrow);
        if (arrow != std::string::npos) call.to = paths.substr(arrow + 4);
        call.result = std::atoi(line.c_str() + result + 3);
        calls.push_back(call);
    }
    return calls;
}

std::string callShape(const CountedCall& call) {
    const auto shape = [](const std::string& path) {
        // A folder's own path too (its sync).
        const std::string slashed = path + "/";
        // The rightmost folder wins: "/tmp/exchange/t1/prog/x" becomes "/prog/x".
        std::size_t from = std::string::npos;
        for (const char* folder : {"/prog/", "/exchange/"}) {
            const std::size_t at = slashed.rfind(folder);
            if (at != std::string::npos && (from == std::string::npos || at > from)) from = at;
        }
        std::string text = from == std::string::npos ? path : path.substr(from);
        std::string out;
        for (char c : text) {
            const bool digit = c >= '0' && c <= '9';
            // A run of digits gives one '#', so "a999" and "a1000" both become "a#".
            if (!digit || out.empty() || out.back() != '#') out += digit ? '#' : c;
        }
        return out;
    };
    return call.kind + " " + shape(call.path) + (call.to.empty() ? "" : " -> " + shape(call.to));
}

long Pause::at() const {
    std::ifstream in(file_);
    long n = 0;
    // A file missing, or just created and still empty, reads as 0, so a test can poll.
    return in >> n ? n : 0;
}

// Call it once at() is not 0: with no reader on the pipe, the open blocks.
void Pause::resume() const {
    // Removed before the byte is sent; later, it could delete the count of the program's next
    // pause.
    std::filesystem::remove(file_);
    // The program opens the pipe right after it wrote the file: the open waits for it.
    const int fd = ::open((file_ + ".fifo").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, "g", 1);
    ::close(fd);
}

}  // namespace q2::test

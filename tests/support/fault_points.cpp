#include "support/fault_points.h"

#include <sys/stat.h>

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
    return options + "verify_asan_link_order=0";
}

// `library`, or its copy in `folder` (made there first) when a folder is given.
std::string libraryIn(const std::string& folder, const std::string& library) {
    if (folder.empty()) return library;
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const std::string copy = folder + "/" + std::filesystem::path(library).filename().string();
    std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    return copy;
}

}  // namespace

std::vector<std::string> FaultPoints::environment() const {
    // The copy-only library first: this one then sees the calls that reach the file system.
    std::string preload = "LD_PRELOAD=";
    if (copyOnly) preload += libraryIn(libraries, QUILMERA2_COPY_ONLY_PRELOAD) + ":";
    preload += libraryIn(libraries, QUILMERA2_FAULT_POINTS_PRELOAD);
    std::string folders;
    for (const std::string& f : under) folders += (folders.empty() ? "" : ":") + f;
    std::vector<std::string> env = {preload, sanitizerOptions(), "Q2_FAULT_UNDER=" + folders};
    for (std::size_t i = 0; i < points.size() && i < 2; ++i) {
        const std::string suffix = i == 0 ? "" : "_2";
        env.push_back("Q2_FAULT_ONLY" + suffix + "=" + points[i].only);
        if (!points[i].at.empty()) env.push_back("Q2_FAULT_AT" + suffix + "=" + points[i].at);
        env.push_back("Q2_FAULT" + suffix + "=" + points[i].fault);
    }
    if (!log.empty()) env.push_back("Q2_FAULT_LOG=" + log);
    return env;
}

std::vector<std::string> serverFolders(const std::string& dir) { return {dir + "/prog", dir + "/exchange"}; }

std::vector<std::string> copyOnlyEnvironment() {
    return {std::string("LD_PRELOAD=") + QUILMERA2_COPY_ONLY_PRELOAD, sanitizerOptions()};
}

std::vector<CountedCall> countedCalls(const std::string& log) {
    std::vector<CountedCall> calls;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // "N kind path[ -> path] = result"
        const std::size_t result = line.rfind(" = ");
        std::istringstream head(line.substr(0, result));
        CountedCall call;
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

}  // namespace q2::test

// quilmera2: the receipt server. Options:
//   --dir DIR     the program's folder (QUILMERA2.INI, QUILMERA2.LOG, logo.bmp, the lock);
//                 default: the executable's folder
//   --headless    no windows (also chosen when no display is available)
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include "app/headless.h"

namespace {

std::string executableFolder(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path().string();
}

void usage() {
    std::cerr << "uso: quilmera2 [--dir CARTELLA] [--headless]\n";
}

}  // namespace

int main(int argc, char** argv) {
    q2::HeadlessOptions options;
    options.programDir = executableFolder(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            options.programDir = argv[++i];
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            // The desktop front end is not part of this build: every run is headless.
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else {
            usage();
            return 64;
        }
    }
    std::error_code ec;
    options.programDir = std::filesystem::absolute(options.programDir, ec).string();
    if (!std::filesystem::is_directory(options.programDir)) {
        std::cerr << "quilmera2: la cartella " << options.programDir << " non esiste\n";
        return 66;
    }
    options.interactive = isatty(STDIN_FILENO) != 0;
    return q2::runHeadless(options);
}

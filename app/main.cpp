// quilmera2: the receipt server. Options:
//   --dir DIR     the program's folder (QUILMERA2.INI, QUILMERA2.LOG, logo.bmp, the lock);
//                 default: the executable's folder
//   --headless    no windows (also chosen when no display is available)
//   /DBG          a few drivers show boxes while they read their settings
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <unistd.h>

#include "app/headless.h"
#ifdef QUILMERA2_HAVE_QT
#include "app/qt_front_end.h"
#endif

namespace {

// The /proc/self/exe link gives the real path of the running binary, whatever the working
// directory or the name it was started by. Only if that link cannot be read is argv[0] used,
// resolved against the current directory.
std::string executableFolder(const char* argv0) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = std::filesystem::absolute(argv0, ec);
    return self.parent_path().string();
}

#ifdef QUILMERA2_HAVE_QT
bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display, so the search moves on to the
        // next name.
        if (value && value[0] != '\0') return true;
    }
    return false;
}
#endif

void usage() {
    std::cerr << "uso: quilmera2 [--dir CARTELLA] [--headless] [/DBG]\n";
}

}  // namespace

int main(int argc, char** argv) {
    q2::HeadlessOptions options;
    options.programDir = executableFolder(argv[0]);
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        // As the last argument --dir has no value to take, so it drops through to the usage text
        // and exit code 64. If it is repeated, the last folder wins.
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            options.programDir = argv[++i];
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            headless = true;
        } else if (std::strcmp(argv[i], "/DBG") == 0) {
            options.dbg = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage();
            return 0;
        } else {
            usage();
            return 64;
        }
    }
    std::error_code ec;
    // A relative --dir is resolved against the current directory before the check below, so the
    // error message shows the full path.
    options.programDir = std::filesystem::absolute(options.programDir, ec).string();
    if (!std::filesystem::is_directory(options.programDir)) {
        std::cerr << "quilmera2: la cartella " << options.programDir << " non esiste\n";
        return 66;
    }
#ifdef QUILMERA2_HAVE_QT
    if (!headless && displayAvailable()) return q2::runQt(options.programDir, options.dbg, argc, argv);
#endif
    (void)headless;
    options.interactive = isatty(STDIN_FILENO) != 0;
    return q2::runHeadless(options);
}

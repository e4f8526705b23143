// The desktop front end: the server's windows drawn with Qt Widgets.
#pragma once

#include <string>

namespace q2 {

// Runs the server with its windows until the main window closes; the result is the
// process's exit code. `argc` and `argv` go to the QApplication.
int runQt(const std::string& programDir, bool dbg, int& argc, char** argv);

}  // namespace q2

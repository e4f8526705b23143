/*
 * Keeps each application's settings in an INI file of its own under base_, and turns a failed save
 * into a RunError. fileFor builds the path for both reading and writing, so the two cannot
 * diverge; saveSetting creates the application's folder before it writes.
 */
#include "platform/settings_store.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/types.h"

namespace q2 {

namespace {

constexpr const char* kFileName = "settings.ini";

[[noreturn]] void throwSaveFailure(int err) {
    // A full disk, for example, is not among these and gives PathFileAccess (75), while a
    // read-only file system gives PermissionDenied (70).
    const bool denied = err == EACCES || err == EPERM || err == EROFS;
    throw RunError(denied ? errnum::PermissionDenied : errnum::PathFileAccess, files::describeErrno(err));
}

}  // namespace

IniSettingsStore::IniSettingsStore(std::string baseDir) : base_(std::move(baseDir)) {}

std::string IniSettingsStore::defaultBaseDir() {
    // An XDG path that is not absolute is invalid and to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset; the password database comes next, and a path relative to the
    // working directory is the last resort.
    if (home && home[0] != '\0') return files::join(home, ".config");
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return files::join(pw->pw_dir, ".config");
    return ".config";
}

std::string IniSettingsStore::fileFor(const std::string& app) const {
    return files::join(files::join(base_, app), kFileName);
}

std::string IniSettingsStore::getSetting(const std::string& app, const std::string& section, const std::string& key,
                                         const std::string& deflt) {
    return ini::getProfileString(section, key, deflt, fileFor(app));
}

void IniSettingsStore::saveSetting(const std::string& app, const std::string& section, const std::string& key,
                                   const std::string& value) {
    if (!files::makeFolders(files::join(base_, app))) throwSaveFailure(errno);
    if (!ini::writeProfileString(section, key, value, fileFor(app))) throwSaveFailure(errno);
}

}  // namespace q2

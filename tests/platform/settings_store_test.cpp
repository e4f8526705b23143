/*
 * Checks the INI-backed settings store against real files in a temporary folder, from saving and
 * reading through to the bytes on disk. It also covers a save that cannot succeed and the choice
 * of base folder from the environment. The environment cases rely on scoped guards, whose nesting
 * decides which variables are in force at each check.
 */
#include "platform/settings_store.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/types.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

using test::TempDir;

TEST(IniSettingsStore, SavedValuesComeBackAndMissingOnesGiveTheDefault) {
    TempDir dir;
    IniSettingsStore store(dir.file("config"));
    EXPECT_EQ(store.getSetting("QUILMERA2", "CONFIG", "MODEL", "-1"), "-1");

    store.saveSetting("QUILMERA2", "CONFIG", "MODEL", " 27");
    store.saveSetting("QUILMERA2", "CONFIG", "PATH", "/srv/scambio");
    // This name differs from the first only in case. The exact file text checked below lacks this
    // entry, so application names keep their case while sections and keys ignore it.
    store.saveSetting("quilmera2", "DEMO", "MODEL", "other app");

    EXPECT_EQ(store.fileFor("QUILMERA2"), dir.file("config/QUILMERA2/settings.ini"));
    EXPECT_EQ(store.getSetting("QUILMERA2", "CONFIG", "MODEL", "-1"), "27");  // blanks around a value go
    EXPECT_EQ(store.getSetting("QUILMERA2", "config", "path", ""), "/srv/scambio");
    EXPECT_EQ(store.getSetting("QUILMERA2", "CONFIG", "IP", "none"), "none");
    EXPECT_EQ(store.getSetting("quilmera2", "DEMO", "MODEL", ""), "other app");
    // The blank before 27 is still on disk, so trimming happens on reading, not on saving.
    EXPECT_EQ(dir.read("config/QUILMERA2/settings.ini"), "[CONFIG]\r\nMODEL= 27\r\nPATH=/srv/scambio\r\n");
}

TEST(IniSettingsStore, FailedSaveThrowsWithTheSystemText) {
    TempDir dir;
    dir.write("file", "x");  // a regular file where the folder should be: even root cannot write there
    IniSettingsStore store(dir.file("file"));
    try {
        store.saveSetting("QUILMERA2", "CONFIG", "MODEL", "1");
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), errnum::PathFileAccess);
        EXPECT_EQ(e.description(), files::describeErrno(ENOTDIR));
    }
    // Reading under the same unusable base gives the default instead of throwing.
    EXPECT_EQ(store.getSetting("QUILMERA2", "CONFIG", "MODEL", "-1"), "-1");
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied at once, because setenv or unsetenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Not copied: the name must outlive this object, as a string literal does.
    const char* name_;
    // Empty means the variable was unset, which differs from set to an empty string.
    std::optional<std::string> old_;
};

TEST(IniSettingsStore, DefaultBaseFollowsXdgThenHome) {
    ScopedEnv home("HOME", "/home/cassa");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/etc/xdg-cassa");
        EXPECT_EQ(IniSettingsStore::defaultBaseDir(), "/etc/xdg-cassa");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
        EXPECT_EQ(IniSettingsStore::defaultBaseDir(), "/home/cassa/.config");
    }
    // A null value unsets the variable, so the HOME fallback is tested even where the system
    // defines it.
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(IniSettingsStore::defaultBaseDir(), "/home/cassa/.config");
}

}  // namespace
}  // namespace q2

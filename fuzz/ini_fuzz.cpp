// An INI file as someone edited it by hand, as QUILMERA2.INI and as the settings store's
// file at once. The configuration reads from both without failing; through the store a
// value written reads back as written, the other keys read as before, and writing it a
// second time leaves the file as it was; the program's own INI access reads what the store
// reads, cut to 254 characters.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/ini.h"
#include "fuzz/fuzz_context.h"
#include "fuzz/fuzz_support.h"
#include "platform/cp1252.h"

using namespace q2;

namespace {

struct Name {
    const char* section;
    const char* key;
};

// Sections and keys the program reads, with the spellings it uses.
const Name kNames[] = {
    {"CONFIG", "MODEL"},     {"CONFIG", "INTERVAL"}, {"PORTS", "COM1"},        {" 27", "DEBUG"},
    {"27", "Setting"},       {"0", "MATRICOLADEMO"}, {"Intestazione", "Riga1"}, {"DEMO", "NUMEROSCONTRINO"},
};
constexpr const char* kAbsent = "<assente>";
constexpr const char* kWritten = "Valore scritto";
const std::string kStoreFile = std::string("config/") + kSettingsApp + "/settings.ini";

bool sameName(const char* a, const char* b) { return upper(trimBlanks(a)) == upper(trimBlanks(b)); }

fuzz::FuzzContext& server() {
    static fuzz::FuzzContext s;
    static const bool folder = std::filesystem::create_directories(s.tmp.file("config/") + kSettingsApp);
    (void)folder;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzContext& s = server();
    SettingsStore& store = s.settings;
    const std::string content(fuzz::textOf(data, size));
    s.tmp.write("QUILMERA2.INI", content);
    s.tmp.write(kStoreFile, content);

    try {
        LeggiValoriConfigurazione(s.ctx);
    } catch (const std::exception& e) {
        fuzz::fail("the configuration reads without failing", content + "\n  " + e.what());
    }

    std::vector<std::string> before;
    for (const Name& n : kNames) {
        before.push_back(store.getSetting(kSettingsApp, n.section, n.key, kAbsent));
        const std::string limited = LeggiIni(n.key, kAbsent, s.tmp.file(kStoreFile), n.section);
        FUZZ_CHECK(limited == before.back().substr(0, 254), content);
    }

    const Name& target = kNames[size % std::size(kNames)];
    store.saveSetting(kSettingsApp, target.section, target.key, kWritten);
    const std::string written = s.tmp.read(kStoreFile);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const Name& n = kNames[i];
        const std::string now = store.getSetting(kSettingsApp, n.section, n.key, kAbsent);
        const bool same = sameName(n.section, target.section) && sameName(n.key, target.key);
        const std::string detail = content + "\n  written [" + target.section + "] " + target.key + ":\n  " + written +
                                   "\n  [" + n.section + "] " + n.key + " reads " + now;
        FUZZ_CHECK(now == (same ? kWritten : before[i]), detail);
    }

    store.saveSetting(kSettingsApp, target.section, target.key, kWritten);
    FUZZ_CHECK(s.tmp.read(kStoreFile) == written, content + "\n  after one write:\n  " + written);
    return 0;
}

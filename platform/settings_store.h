// The per-user settings store: text values by application, section and key.
#pragma once

#include <string>

namespace q2 {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // A missing application, section or key gives `deflt`.
    virtual std::string getSetting(const std::string& app, const std::string& section,
                                   const std::string& key, const std::string& deflt) = 0;
    // Throws RunError when the value cannot be stored.
    virtual void saveSetting(const std::string& app, const std::string& section,
                             const std::string& key, const std::string& value) = 0;
};

// One INI text file per application: <base>/<app>/settings.ini, where <base> is
// ${XDG_CONFIG_HOME:-$HOME/.config} unless given.
class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(std::string baseDir = defaultBaseDir());
    static std::string defaultBaseDir();
    std::string fileFor(const std::string& app) const;

    std::string getSetting(const std::string& app, const std::string& section,
                           const std::string& key, const std::string& deflt) override;
    void saveSetting(const std::string& app, const std::string& section,
                     const std::string& key, const std::string& value) override;

private:
    std::string base_;
};

}  // namespace q2

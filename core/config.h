// Reading and saving the configuration: the per-user settings store (application
// "QUILMERA2", section "CONFIG") and the [CONFIG] section of QUILMERA2.INI.
#pragma once

#include <string>
#include <vector>

namespace q2 {

struct Context;
class ConfigDialog;

// Models that work without a serial port, and models that need an IP address.
bool ModelloSenzaPorta(int model);
bool ModelloConIP(int model);

struct EsitoLettura {
    bool completa = true;
    std::vector<std::string> mancanze;  // what makes it incomplete, one text each (CP1252)
};

// IN_RT_MODE of [CONFIG] in `iniPath`: RT mode unless the key says otherwise (only 1 is on,
// an absent key reads as 1). Start-up, the test register and the configuration dialog read it here.
bool LeggiModoRT(const std::string& iniPath);

// Reads both stores into ctx.cfg (and FileScontrino, FileRes, fModoRT) and says whether
// the configuration is complete. A value that cannot be read keeps what it had.
EsitoLettura LeggiValoriConfigurazione(Context& ctx);

// Reads the configuration; when it is incomplete logs "Necessaria configurazione" and
// opens the dialog. False only when the dialog was cancelled.
bool LeggiConfigurazione(Context& ctx, ConfigDialog& dialog);

// Writes the eight settings-store keys; on a failure reports it and answers false.
bool SalvaConfigurazione(Context& ctx);

// The exchange-file name: folder, "/" unless the folder ends with one, base, id, extension.
std::string NomeFileScambio(const std::string& folder, const std::string& base, int id, const std::string& ext);

}  // namespace q2

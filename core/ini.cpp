#include "core/ini.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "core/context.h"
#include "core/log_file.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/types.h"

namespace q2 {
namespace {

// The private-profile read goes into a 255-character buffer with its terminating NUL.
constexpr std::size_t kMaxValueLength = 254;

// Positions of the dump are counted in 16-bit integers: the group after this many
// characters overflows the counter.
constexpr std::size_t kMaxDumpLength = 32760;

// ASCII names of the control characters, except 9 which the traces call TAB.
constexpr const char* kControlNames[32] = {
    "NUL ", "SOH ", "STX ", "ETX ", "EOT ", "ENQ ", "ACK ", "BEL ",  //
    "BS  ", "TAB ", "LF  ", "VT  ", "FF  ", "CR  ", "SO  ", "SI  ",  //
    "DLE ", "DC1 ", "DC2 ", "DC3 ", "DC4 ", "NAK ", "SYN ", "ETB ",  //
    "CAN ", "EM  ", "SUB ", "ESC ", "FS  ", "GS  ", "RS  ", "US  "};

}  // namespace

std::string LeggiIni(const std::string& Chiave, const std::string& Default, const std::string& FileIni,
                     const std::string& Sezione) {
    std::string value = ini::getProfileString(Sezione, Chiave, Default, FileIni);
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
    return value;
}

bool ScriviIni(const std::string& Chiave, const std::string& Valore, const std::string& FileIni,
               const std::string& Sezione, clsLogFile* log) {
    if (ini::writeProfileString(Sezione, Chiave, Valore, FileIni)) return true;
    int err = errno;
    if (log) log->WriteLine("Errore " + files::describeErrno(err) + " scrivendo il file INI " + FileIni);
    return false;
}

void ScriviDebug(const Context& ctx, const std::string& Testo, clsLogFile* Log) {
    if (ctx.CfgDebug && Log) Log->WriteLine(Testo);
}

std::vector<std::string> RigheDumpHex(const std::string& Testo, bool Ricevuto) {
    if (Testo.empty()) return {" ---> NESSUN MESSAGGIO <--- "};

    static const char kHexDigits[] = "0123456789ABCDEF";
    const char* marker = Ricevuto ? "<-- " : "--> ";
    const std::size_t end = std::min(Testo.size(), kMaxDumpLength);
    std::vector<std::string> lines;
    lines.reserve(end / 8 + 2);
    for (std::size_t start = 0; start < end; start += 8) {
        std::string hex, text;
        for (std::size_t i = start; i < start + 8; ++i) {
            if (i >= Testo.size()) {
                hex += "   ";
                text += "    ";
                continue;
            }
            auto code = static_cast<unsigned char>(Testo[i]);
            hex += kHexDigits[code >> 4];
            hex += kHexDigits[code & 0x0F];
            hex += ' ';
            if (code < 32) {
                text += kControlNames[code];
            } else if (code < 127) {
                text += static_cast<char>(code);
                text += "   ";
            } else {
                text += ".   ";
            }
        }
        lines.push_back(hex + " " + marker + text);
    }
    if (Testo.size() > kMaxDumpLength) lines.push_back("ERRORE HEX--> Overflow");
    return lines;
}

void ScriviDumpHex(const Context& ctx, const std::string& Testo, clsLogFile* Log, bool Ricevuto) {
    if (!ctx.CfgDebug || !Log) return;
    // A trace must never break the exchange it describes.
    try {
        // One write for the whole dump: a long frame traced into a full log is cut and
        // written once, ending as the dump's lines written one by one would leave it.
        const std::vector<std::string> lines = RigheDumpHex(Testo, Ricevuto);
        std::size_t next = 0;
        Log->WriteLines([&](std::string& riga) {
            if (next == lines.size()) return false;
            riga = lines[next++];
            return true;
        });
    } catch (const RunError& e) {
        Log->WriteLine("ERRORE HEX--> " + e.description());
    } catch (const std::exception& e) {
        Log->WriteLine(std::string("ERRORE HEX--> ") + e.what());
    }
}

void LeggiDebug(Context& ctx, const std::string& Sezione) {
    ctx.CfgDebug = LeggiIni("DEBUG", "0", ctx.iniPath(), Sezione) == "1";
}

}  // namespace q2

#include "core/state_files.h"

#include <exception>
#include <optional>
#include <string_view>

#include "core/config.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/operator_ui.h"
#include "platform/types.h"

namespace q2 {
namespace {

const char* const kCrLf = "\r\n";

// Writes a state file whole; the client reads it from the exchange folder, so it is
// replaced in one step and a failed write leaves the previous content in place.
// Returns the failure's description, or nothing when the file was written.
// Not synced to disk: the file repeats numbers the register keeps, and the next document
// writes them again, while what decides whether a receipt printed and what it was answered
// (the execution journal, the result file) is synced. After a power cut soon after a
// document it may still show the document before.
std::optional<std::string> writeStateFile(const std::string& path, const std::string& content) {
    try {
        files::writeAtomic(path, content, files::Flush::Later);
        return std::nullopt;
    } catch (const RunError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace

void ScriviLastSco(Context& ctx, const std::string& Riga, const std::string& Matricola) {
    ScriviDebug(ctx, "Richiesta salvataggio LASTSCO", ctx.log());
    if (ctx.cfg.CfgWrStatoRT == 0) {
        ScriviDebug(ctx, "WRITESTATORT=" + std::to_string(ctx.cfg.CfgWrStatoRT), ctx.log());
        return;
    }
    ScriviDebug(ctx, "Apertura LASTSCO", ctx.log());

    // Always a separator between folder and name: a doubled one names the same file.
    const std::string path = ctx.cfg.CfgPath + "/LASTSCO" + std::to_string(ctx.cfg.CfgId) + ".txt";
    std::string content = Riga + kCrLf;
    if (ctx.cfg.CfgWrStatoRT == 2) content += Matricola + kCrLf;

    if (auto failure = writeStateFile(path, content)) {
        // Shown in silent mode too: the client would otherwise read stale numbers unnoticed.
        MessageBoxRequest box;
        box.id = "statefiles.lastsco-failed";
        box.text = "Impossibile scrivere il file " + path + kCrLf + *failure;
        ctx.ui.messageBox(box);
    }
}

void ScriviLastChiusura(Context& ctx, const std::string& Testo) {
    const std::string path = NomeFileScambio(ctx.cfg.CfgPath, "LASTCHIUSURA", ctx.cfg.CfgId, ".TXT");
    // The closure on the register is done by now; a state file that cannot be written
    // must not turn it into a failed operation.
    if (auto failure = writeStateFile(path, Testo + kCrLf)) {
        if (clsLogFile* log = ctx.log()) log->WriteLine("Errore " + *failure + " scrivendo il file " + path);
    }
}

void LeggiTotalizzatori(Context& ctx, std::int16_t Sezione, const std::string& Default, OutOfRange outOfRange) {
    const std::string map = LeggiIni("TOTALIZZATORI", Default, ctx.iniPath(), signedText(Sezione));

    TenderNumbers& tot = ctx.tot;
    tot = TenderNumbers{};
    struct Slot {
        const char* name;
        std::int16_t TenderNumbers::*field;
    };
    static constexpr Slot kSlots[] = {
        {"CONTANTE", &TenderNumbers::TotContante}, {"ASSEGNI", &TenderNumbers::TotAssegni},
        {"BANCOMAT", &TenderNumbers::TotBancomat}, {"CARTE", &TenderNumbers::TotCarte},
        {"NONPAGATO", &TenderNumbers::TotNonPagato}, {"CM", &TenderNumbers::TotCM},
        {"CS", &TenderNumbers::TotCS},             {"CF", &TenderNumbers::TotCF},
        {"SN", &TenderNumbers::TotSN},             {"TR", &TenderNumbers::TotTR},
        {"SP", &TenderNumbers::TotSP},             {"BM", &TenderNumbers::TotBM},
    };

    std::string_view rest = map;
    for (;;) {
        const std::size_t bar = rest.find('|');
        const std::string_view element = rest.substr(0, bar);
        const std::size_t colon = element.find(':');
        if (colon != std::string_view::npos) {
            const std::string name = trim(upper(element.substr(0, colon)));
            std::string_view value = element.substr(colon + 1);
            value = value.substr(0, value.find(':'));
            for (const Slot& slot : kSlots) {
                if (name != slot.name) continue;
                try {
                    tot.*slot.field = toInt16(leadingNumber(value));
                } catch (const RunError&) {
                    // An out-of-range number throws to the driver being created, unless it
                    // skips the item and keeps the others.
                    if (outOfRange == OutOfRange::Throw) throw;
                    if (ctx.log())
                        ctx.log()->WriteLine("TOTALIZZATORI [" + std::to_string(Sezione) +
                                             "]: voce ignorata, numero fuori scala: " + std::string(element));
                }
            }
        }
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
    }
}

}  // namespace q2

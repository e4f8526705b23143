#include "core/result_file.h"

#include <algorithm>

#include "core/context.h"
#include "core/log_file.h"
#include "core/numbers.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/files.h"
#include "platform/folder_watch.h"

namespace q2 {

namespace {
// How often a wait for the client looks at the folder when nothing has woken it.
constexpr std::int64_t kRelookMs = 250;
}  // namespace

bool ScriviResFile(Context& ctx, std::int32_t Risultato, const std::string& Messaggio, bool Chiuso, clsLogFile* Log,
                   const std::function<void()>& primaDelNome) {
    if (!ctx.cfg.CfgSyncMode) {
        if (primaDelNome) primaDelNome();
        return true;
    }

    std::string testo = "VER=1.0\r\n";
    testo += "RESULT=" + signedText(Risultato) + "\r\n";
    if (!Messaggio.empty()) testo += "MSG=" + Messaggio + "\r\n";
    if (Chiuso) testo += "CLOSED\r\n";
    try {
        // Written beside and renamed over: the client never reads half a result.
        files::writeAtomic(ctx.FileRes, testo, files::Flush::ToDisk, primaDelNome);
        return true;
    } catch (const RunError& err) {
        if (Log) Log->WriteLine("Errore " + err.description() + " scrivendo il file di RES");
        return false;
    }
}

bool AttendiRilascioResFile(Context& ctx, std::int16_t Secondi, clsLogFile* Log) {
    if (!ctx.cfg.CfgSyncMode) return true;

    // Counted on the monotonic clock: a change of the wall clock or midnight neither
    // cuts the client's time short nor makes the server wait forever.
    const std::int64_t end = ctx.clock.monotonicMs() + static_cast<std::int64_t>(Secondi) * 1000;
    // The wait wakes the moment the folder reports a deletion; a folder on a network share
    // may report none for the client's, so it is looked at again now and then as well.
    const std::string cartella = files::folderOf(ctx.FileRes);
    FolderWatch folder(cartella.empty() ? "." : cartella);
    ScopedWatch wake(ctx.pump, folder.descriptor());
    try {
        for (;;) {
            folder.drain();
            if (!files::exists(ctx.FileRes)) return true;
            const std::int64_t now = ctx.clock.monotonicMs();
            if (now >= end) break;
            ctx.pump.waitUntil(ctx.clock, std::min(end, now + kRelookMs));
        }
        files::remove(ctx.FileRes);
        return true;
    } catch (const RunError& err) {
        // The client took the file between our look and our deletion: that is what we waited for.
        if (err.number() == errnum::FileNotFound) return true;
        if (Log) Log->WriteLine("Errore " + err.description() + " eliminando il file RESULT");
        return false;
    }
}

}  // namespace q2

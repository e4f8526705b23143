#include "core/journal_rules.h"

#include "platform/cp1252.h"

namespace q2 {

namespace {

constexpr long long kSecondNs = 1'000'000'000LL;
// A file system that keeps whole seconds only (FAT keeps two): two files written within
// that much of each other may carry the same time.
constexpr long long kCoarseGrainNs = 2 * kSecondNs;

bool coarse(long long ns) { return ns % kSecondNs == 0; }

// The entry's own file, proved: its bytes and its time as recorded, and a time in whole
// seconds only for a receipt begun well after it (nothing else written in the same grain).
bool sameFile(const JournalRules::Entry& e, const JournalRules::File& f) {
    if (!e.names(f.receipt, f.modifiedNs)) return false;
    return !coarse(f.modifiedNs) || (e.begunNs >= 0 && e.begunNs - f.modifiedNs >= kCoarseGrainNs);
}

// Written after the server began the entry's receipt: another file.
bool writtenAfter(const JournalRules::Entry& e, const JournalRules::File& f) {
    if (e.begunNs < 0) return false;
    return f.modifiedNs > e.begunNs + (coarse(f.modifiedNs) ? kCoarseGrainNs : 0);
}

JournalRules::Verdict byState(ExecutionJournal::State state) {
    switch (state) {
        case ExecutionJournal::State::Running: return JournalRules::Verdict::Begun;
        case ExecutionJournal::State::CloseSent: return JournalRules::Verdict::CloseSent;
        // A removed file comes back only as it went: answered.
        case ExecutionJournal::State::Done:
        case ExecutionJournal::State::Removed: return JournalRules::Verdict::Executed;
    }
    return JournalRules::Verdict::Doubt;
}

}  // namespace

JournalRules::Answer JournalRules::judge(const std::vector<Entry>& entries, bool trusted, const File& file,
                                         bool atStart) {
    if (!trusted) return {atStart ? Verdict::Pending : Verdict::New, std::nullopt};
    std::optional<Entry> doubt;
    // The latest entry of the file decides.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->receipt != file.receipt) continue;
        // What the server set aside itself comes back as it went.
        if (file.putBack && it->names(file.receipt, file.modifiedNs)) return {byState(it->state), *it};
        // Removed by the server, and recorded so: only that very file, told apart by a fine
        // time, is that receipt; any other file with its bytes is a new sale.
        if (!atStart && it->state == ExecutionJournal::State::Removed) {
            if (!coarse(file.modifiedNs) && it->names(file.receipt, file.modifiedNs)) return {Verdict::Executed, *it};
            continue;
        }
        if (sameFile(*it, file)) return {byState(it->state), *it};
        if (!writtenAfter(*it, file) && !doubt) doubt = *it;
    }
    if (doubt) return {Verdict::Doubt, doubt};
    return {atStart ? Verdict::NeverBegun : Verdict::New, std::nullopt};
}

bool JournalRules::resultFileGoes(const Answer& answer, bool trusted) {
    return trusted && answer.verdict != Verdict::Executed && answer.verdict != Verdict::Doubt;
}

bool JournalRules::asks(Verdict verdict) {
    return verdict == Verdict::Begun || verdict == Verdict::CloseSent || verdict == Verdict::Doubt ||
           verdict == Verdict::Pending || verdict == Verdict::NeverBegun;
}

std::string JournalRules::questionLine(Verdict verdict) {
    switch (verdict) {
        case Verdict::Begun:
            return cp("Era in esecuzione quando il server si è fermato: potrebbe essere stato stampato in parte.");
        case Verdict::CloseSent:
            return cp("Era in esecuzione quando il server si è fermato e la chiusura era già stata inviata al "
                      "registratore: potrebbe essere stato stampato per intero.");
        case Verdict::Doubt:
            return cp("Uno scontrino con lo stesso contenuto è già stato inviato al registratore e non si può "
                      "stabilire se sia questo: potrebbe essere già stato stampato.");
        default: return {};
    }
}

std::string JournalRules::logLine(Verdict verdict) {
    switch (verdict) {
        case Verdict::CloseSent:
            return cp("Scontrino in esecuzione quando il server si è fermato, chiusura già inviata: ");
        case Verdict::Begun: return cp("Scontrino in esecuzione quando il server si è fermato: ");
        case Verdict::Doubt:
            return cp("Scontrino con lo stesso contenuto di uno già inviato al registratore, non si può stabilire "
                      "se sia lo stesso: ");
        case Verdict::NeverBegun:
            return cp("Scontrino trovato all'avvio, mai iniziato secondo il registro delle esecuzioni: ");
        default: return {};
    }
}

}  // namespace q2

#include "core/journal_rules.h"

#include "platform/cp1252.h"

namespace q2 {

namespace {

JournalRules::Verdict byState(ExecutionJournal::State state) {
    switch (state) {
        case ExecutionJournal::State::Running: return JournalRules::Verdict::Begun;
        case ExecutionJournal::State::CloseSent: return JournalRules::Verdict::CloseSent;
        case ExecutionJournal::State::Done:
        case ExecutionJournal::State::Owed:
        case ExecutionJournal::State::Removed: return JournalRules::Verdict::Executed;
        case ExecutionJournal::State::Found: return JournalRules::Verdict::Pending;
        case ExecutionJournal::State::Copied: return JournalRules::Verdict::PutBack;
    }
    return JournalRules::Verdict::Doubt;
}

// The entry's own file, proved: never removed by the server and still on the inode it
// recorded, or the very file the server set aside and put back itself. A removed file's inode
// may already be another file's.
bool proves(const JournalRules::Entry& e, const JournalRules::File& f) {
    if (!JournalRules::onInode(e, f.inode)) return false;
    return f.putBack || e.state != ExecutionJournal::State::Removed;
}

// The entry's own file is still where the server set it aside: this file is another (on
// another inode: a birth time alone proves no file another). Not proved where it has that
// file's time: a server that ended while it copied the file aside back (a file system that can
// neither rename exclusively nor link) left such a copy.
bool setAsideElsewhere(const JournalRules::Entry& e, const JournalRules::File& f) {
    for (const JournalRules::File::Aside& aside : f.setAside) {
        const bool otherInode = aside.inode.fileSystem != f.inode.fileSystem || aside.inode.inode != f.inode.inode;
        if (otherInode && JournalRules::onInode(e, aside.inode) && aside.modifiedNs != f.modifiedNs) return true;
    }
    return false;
}

}  // namespace

bool JournalRules::onInode(const Entry& entry, const Inode& inode) {
    return entry.onSameInode(inode.fileSystem, inode.inode, inode.bornNs);
}

JournalRules::Answer JournalRules::judge(const std::vector<Entry>& entries, bool trusted, const File& file,
                                         bool atStart) {
    if (!trusted) return {atStart ? Verdict::Pending : Verdict::New, std::nullopt};
    std::optional<Entry> doubt;
    // The latest entry of the file decides.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A file found at start that could not be read is known by its inode alone.
        if (it->receipt.known() ? it->receipt != file.receipt : it->state != ExecutionJournal::State::Found) continue;
        // The copy the server put back of a file it had set aside: the server's own file where
        // the one it copied was an answered receipt, and otherwise a file like any other.
        if (it->state == ExecutionJournal::State::Copied) {
            if (onInode(*it, file.inode) && sent(*it)) return {Verdict::PutBack, *it};
            continue;
        }
        // The entry's own file. One the server set aside was set aside in its deletion, once its
        // answer had been taken or waited out: nobody waits for it now.
        if (proves(*it, file)) return {file.putBack ? Verdict::PutBack : byState(it->state), *it};
        // Found at start and nothing known of it: only that very file.
        if (it->state == ExecutionJournal::State::Found) continue;
        // What never reached the register, or is provably another file, tells nothing of this one.
        if (!sent(*it) || setAsideElsewhere(*it, file)) continue;
        // Removed by the server, and recorded so once the removal was on disk: a file that
        // appears after it is another sale, whenever it is found.
        if (it->state == ExecutionJournal::State::Removed) continue;
        if (!doubt) doubt = *it;
    }
    if (doubt) return {Verdict::Doubt, doubt};
    return {atStart ? Verdict::NeverBegun : Verdict::New, std::nullopt};
}

bool JournalRules::resultFileGoes(const Answer& answer, bool trusted) {
    return trusted && answer.verdict != Verdict::Executed && answer.verdict != Verdict::Doubt &&
           answer.verdict != Verdict::Pending;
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

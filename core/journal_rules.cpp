#include "core/journal_rules.h"

#include "core/files_aside.h"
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
        case ExecutionJournal::State::Copied:
        case ExecutionJournal::State::KnownAside: return JournalRules::Verdict::GoesUnanswered;
    }
    return JournalRules::Verdict::Doubt;
}

// The file as the one rule of FilesAside sees it: for a file lying aside, as it lies there
// (its inode there; a copy an earlier build put back keeps the bytes and times).
FilesAside::Seen seen(const JournalRules::File& f) {
    return {f.inode.fileSystem, f.inode.inode, f.inode.bornNs, f.modifiedNs, f.receipt, f.timeStepNs, f.folderBornNs};
}

// The file the server set aside is the entry's own where the file itself agrees and the name
// it lay under does not tell against it, or where it is that very file refused where it lies.
bool asideIs(const JournalRules::Entry& e, const JournalRules::File& f) {
    if (FilesAside::refusedWhereItLies(e, seen(f), f.asideName)) return true;
    if (FilesAside::nameSaysOtherwise(e, f.asideName)) return false;
    return FilesAside::fileAgrees(e, seen(f)) || FilesAside::copyUnderItsName(e, seen(f), f.asideName);
}

// The entry's own file, proved: never removed by the server and still on the inode it
// recorded, or the very file the server set aside, where it lies. A removed file's
// inode may already be another file's.
bool proves(const JournalRules::Entry& e, const JournalRules::File& f) {
    if (f.liesAside) return asideIs(e, f);
    return JournalRules::onInode(e, f.inode) && e.state != ExecutionJournal::State::Removed;
}

// The file lying aside, or about to be set aside, as the entry recorded it before the act: by
// its inode there, or, lying aside, by what the file itself still says.
bool liesAsideAs(const JournalRules::Entry& e, const JournalRules::File& f) {
    return JournalRules::onInode(e, f.inode) || (f.liesAside && asideIs(e, f));
}

std::string withoutFolder(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The entry's own file is still where the server set it aside: this file is another (on
// another inode: a birth time alone proves no file another). Not proved where it has that
// file's time: a server that ended while it copied the file aside back (a file system that can
// neither rename exclusively nor link) left such a copy.
bool setAsideElsewhere(const JournalRules::Entry& e, const JournalRules::File& f) {
    for (const JournalRules::File::Aside& aside : f.setAside) {
        const bool otherInode = aside.inode.fileSystem != f.inode.fileSystem || aside.inode.inode != f.inode.inode;
        // On the entry's inode, or under the name the entry's record made for it (a folder
        // copied onto other inodes keeps the names).
        const bool itsOwn = JournalRules::onInode(e, aside.inode) || JournalRules::asideAsRecorded(e, aside.name);
        // Both lie in the exchange folder now: its file system keeps both times alike.
        if (otherInode && itsOwn && aside.modifiedNs != f.modifiedNs) return true;
    }
    return false;
}

// Recorded gone while it still stood under the name, beside its hidden second name for the
// name aside the record gives (a removal gives the file that name before it records it gone,
// and frees the receipt's name only after): the very file, the same inode under both names at
// this moment, with the bytes and the time the entry recorded. Its removal began once its
// answer had been taken or waited out.
bool removalBegunBeside(const JournalRules::Entry& e, const JournalRules::File& f) {
    if (e.state != ExecutionJournal::State::Removed || f.liesAside) return false;
    // Its time as the entry recorded it, at the precision both file systems keep where the
    // folder was copied (a file rewritten in place since has its own).
    const bool sameTime = e.fileSystem == f.inode.fileSystem
                              ? e.modifiedNs >= 0 && e.modifiedNs == f.modifiedNs
                              : FilesAside::sameTime(e.modifiedNs, f.modifiedNs, f.timeStepNs);
    if (!sameTime) return false;
    for (const std::string& name : f.removalBegunAs)
        if (JournalRules::namesAside(e, name)) return true;
    return false;
}

}  // namespace

bool JournalRules::onInode(const Entry& entry, const Inode& inode) {
    return entry.onSameInode(inode.fileSystem, inode.inode, inode.bornNs);
}

std::string JournalRules::asideNameOf(const Entry& entry) {
    // Removed too: a record rewritten so keeps the begun time its name was made from.
    const bool answered = entry.state == ExecutionJournal::State::Done || entry.state == ExecutionJournal::State::Owed ||
                          entry.state == ExecutionJournal::State::KnownAside ||
                          entry.state == ExecutionJournal::State::Copied ||
                          entry.state == ExecutionJournal::State::Removed;
    return answered && sent(entry) ? files::setAsideNameFor(entry.path, entry.begunNs) : std::string();
}

bool JournalRules::asideAsRecorded(const Entry& entry, const std::string& asideName) {
    const std::string recorded = asideNameOf(entry);
    return !recorded.empty() && !asideName.empty() && withoutFolder(recorded) == withoutFolder(asideName);
}

bool JournalRules::namesAside(const Entry& entry, const std::string& asideName) {
    return !asideName.empty() && !entry.message.empty() && withoutFolder(entry.message) == withoutFolder(asideName);
}

JournalRules::Answer JournalRules::judge(const std::vector<Entry>& entries, bool trusted, const File& file,
                                         bool atStart, bool truthful) {
    // A file lying aside is the server's own answered receipt or a till's: a journal that
    // missed a record cannot tell which, unless a record since proves the file itself.
    if (!trusted) {
        const Answer unknown{atStart || file.liesAside ? Verdict::Pending : Verdict::New, std::nullopt};
        if (!truthful) return unknown;
        const Answer a = judge(entries, true, file, atStart);
        // A file aside recorded as a till's receipt is proved so by that record of its very file.
        const bool tillsAside = file.liesAside && a.verdict == Verdict::New && a.entry;
        const bool itself = tillsAside || (a.entry && a.verdict != Verdict::Doubt && a.verdict != Verdict::Pending &&
                                           a.verdict != Verdict::New && a.verdict != Verdict::NeverBegun);
        return itself ? a : unknown;
    }
    std::optional<Entry> doubt;
    // What is judged: the file, or, once an entry shows it to be the copy the server made of a
    // file set aside, that file.
    File f = file;
    // Found at start, or lying aside, and nothing known of it: asked, with the doubt an entry of
    // its bytes casts.
    std::optional<Entry> unknown;
    // A file aside that the journal recorded as a till's receipt: that record.
    std::optional<Entry> tills;
    // That record names its very inode: what the server saw of it outranks older entries.
    bool seenAsTills = false;
    // The latest entry of the file decides.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A file found at start that could not be read is known by its inode alone.
        if (it->receipt.known() ? it->receipt != f.receipt : it->state != ExecutionJournal::State::Found) continue;
        // The copy an earlier build put back of a file it had set aside: the server's own file where
        // the one it copied was an answered receipt, and otherwise what the journal says of
        // that file.
        if (it->state == ExecutionJournal::State::Copied) {
            if (seenAsTills || !liesAsideAs(*it, f)) continue;
            if (sent(*it)) return {Verdict::GoesUnanswered, *it};
            if (!f.liesAside)
                f = File{f.receipt, {0, 0}, true, f.modifiedNs, f.setAside, it->message, {}, f.timeStepNs,
                         f.folderBornNs};
            continue;
        }
        // Recorded before it went back under the name: the server's answered receipt goes
        // unanswered, a till's is judged as any receipt.
        if (it->state == ExecutionJournal::State::KnownAside && !seenAsTills && liesAsideAs(*it, f)) {
            if (sent(*it)) return {Verdict::GoesUnanswered, *it};
            // Seen by the server itself as a till's, on this very inode where it lies: no older
            // entry proves it the answered receipt's copy by its bytes and time (a till's coffee
            // renamed over the name before the move aside may have both); one with its bytes
            // that went to the register may still cast a doubt.
            if (f.liesAside && onInode(*it, f.inode)) seenAsTills = true;
            if (!tills) tills = *it;
            continue;
        }
        // Its removal begun (recorded gone, linked aside) and cut short before the name was
        // free, or lost with a power cut: it goes unanswered, as a file set aside.
        if (!seenAsTills && removalBegunBeside(*it, f)) return {Verdict::GoesUnanswered, *it};
        // The entry's own file. One the server set aside was set aside in its deletion, once its
        // answer had been taken or waited out: nobody waits for it now. Found at start and
        // nothing known of it: asked.
        if (!seenAsTills && proves(*it, f)) {
            if (it->state == ExecutionJournal::State::Found) {
                if (!unknown) unknown = *it;
                continue;
            }
            // Answered, and beside the hidden second name its removal gives it once its answer
            // has been taken or waited out: that removal was cut short before it was recorded
            // (the name never free). Nobody waits for its answer now: it goes unanswered.
            if (it->state == ExecutionJournal::State::Done && !f.liesAside && !f.removalBegunAs.empty())
                return {Verdict::GoesUnanswered, *it};
            // A file aside run where it lies, under way when the server stopped (asked) or answered
            // (its answer again, for a till that may not have read it), as under the name.
            const bool underWay =
                it->state == ExecutionJournal::State::Running || it->state == ExecutionJournal::State::CloseSent;
            const bool answeredWhereItLies =
                (it->state == ExecutionJournal::State::Done || it->state == ExecutionJournal::State::Owed) &&
                (FilesAside::beganWhereItLies(*it, f.asideName) ||
                 FilesAside::refusedWhereItLies(*it, seen(f), f.asideName));
            return {f.liesAside && !underWay && !answeredWhereItLies ? Verdict::GoesUnanswered
                                                                      : byState(it->state),
                    *it};
        }
        // Found at start and nothing known of it: only that very file.
        if (it->state == ExecutionJournal::State::Found) continue;
        // What never reached the register, or is provably another file, tells nothing of this one.
        if (!sent(*it) || setAsideElsewhere(*it, f)) continue;
        // Removed by the server, and recorded so once the file had its second name on disk: a
        // file under the name that is not that very file beside that name (above) is another
        // sale, whenever it is found.
        if (it->state == ExecutionJournal::State::Removed) continue;
        if (!doubt) doubt = *it;
    }
    if (doubt) return {Verdict::Doubt, doubt};
    if (unknown) return {Verdict::Pending, unknown};
    // A file lying aside is a till's receipt only where the journal
    // recorded it so; one it does not know (a folder restored from a backup, a program folder
    // restored with an older journal) is asked about, never run as new.
    if (file.liesAside && !tills) return {Verdict::Pending, std::nullopt};
    return {atStart ? Verdict::NeverBegun : Verdict::New, file.liesAside ? tills : std::nullopt};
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

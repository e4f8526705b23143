#include "core/files_aside.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "core/journal_rules.h"
#include "platform/cp1252.h"
#include "platform/types.h"

namespace q2 {

namespace {

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The wall clock, as the journal stamps a receipt begun.
long long adessoNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string withoutFolder(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The time a name aside carries, its first number: in a name made from a record
// (files::setAsideNameFor) the time the server began that record's receipt. None: the latest
// time there is, which no record follows.
long long timeOf(const std::string& asideName) {
    const std::string name = withoutFolder(asideName);
    const std::string mark = ".q2-rimozione.";
    const std::size_t at = name.find(mark);
    if (at == std::string::npos) return std::numeric_limits<long long>::max();
    const std::string digits = name.substr(at + mark.size(), 20);
    if (digits.size() != 20 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::numeric_limits<long long>::max();
    try {
        return std::stoll(digits);
    } catch (const std::exception&) {
        return std::numeric_limits<long long>::max();
    }
}

// The states whose message names where the server set the entry's file aside.
bool namesWhereAside(ExecutionJournal::State s) {
    using S = ExecutionJournal::State;
    return s == S::Removed || s == S::Found || s == S::KnownAside || s == S::Copied;
}

}  // namespace

bool FilesAside::sameTime(long long a, long long b, long long stepNs) {
    if (a < 0 || b < 0) return false;
    const long long step = std::max(stepNs, 1LL);
    return floorDiv(a, step) == floorDiv(b, step);
}

bool FilesAside::folderMayBeACopy(const Entry& entry, const Seen& seen) {
    return seen.folderBornNs != 0 && JournalRules::sent(entry) && seen.folderBornNs > entry.begunNs;
}

bool FilesAside::inodeMatchable(const Entry& entry, const Seen& seen) {
    return entry.inode != 0 && entry.fileSystem == seen.fileSystem && !folderMayBeACopy(entry, seen);
}

bool FilesAside::fileAgrees(const Entry& entry, const Seen& seen) {
    if (entry.receipt.known() && entry.receipt != seen.receipt) return false;
    // On the entry's own file system the inode alone says it: the entry's very file (the same
    // birth time where both know one), or another file, whatever its bytes and time. A till's
    // next coffee renamed in a moment before may have the answered one's time (a template
    // copied with its time, a file system of whole seconds).
    if (entry.onSameInode(seen.fileSystem, seen.inode, seen.bornNs)) return true;
    if (inodeMatchable(entry, seen)) return false;
    // The journal cannot match its inode (the folder on another file system or made since, an
    // entry of an earlier form): only a copy can be it, its bytes and its time as far as the
    // file system it lies on keeps it.
    if (!entry.receipt.known()) return false;
    return sameTime(entry.modifiedNs, seen.modifiedNs, seen.timeStepNs);
}

bool FilesAside::copyUnderItsName(const Entry& entry, const Seen& seen, const std::string& asideName) {
    return !inodeMatchable(entry, seen) && JournalRules::asideAsRecorded(entry, asideName) && entry.receipt.known() &&
           entry.receipt == seen.receipt && sameTime(entry.modifiedNs, seen.modifiedNs, seen.timeStepNs);
}

bool FilesAside::madeFromARecord(const std::string& asideName) {
    const std::string name = withoutFolder(asideName);
    const std::size_t mark = name.find(".q2-rimozione.");
    return mark != std::string::npos &&
           files::setAsideFormOf(name.substr(0, mark), name) == files::SetAsideForm::FromARecord;
}

bool FilesAside::nameSaysOtherwise(const Entry& entry, const std::string& asideName) {
    if (asideName.empty()) return false;
    if (JournalRules::namesAside(entry, asideName) || JournalRules::asideAsRecorded(entry, asideName)) return false;
    // A record that names where its file lay names no other.
    if (namesWhereAside(entry.state) && !entry.message.empty()) return true;
    // A name made from a record is that record's file's, or the file the move aside caught
    // under it instead, begun where it lies.
    return madeFromARecord(asideName) && !beganWhereItLies(entry, asideName);
}

bool FilesAside::beganWhereItLies(const Entry& entry, const std::string& asideName) {
    // Only a name made from a record says when: a name of the server's own (an earlier build's)
    // carries the time of its move aside, which a clock set back may put after a receipt begun.
    return madeFromARecord(asideName) && JournalRules::sent(entry) && entry.begunNs > timeOf(asideName);
}

bool FilesAside::refusedWhereItLies(const Entry& entry, const Seen& seen, const std::string& asideName) {
    return madeFromARecord(asideName) && entry.state == ExecutionJournal::State::Done && !JournalRules::sent(entry) &&
           entry.onSameInode(seen.fileSystem, seen.inode, seen.bornNs) && entry.receipt == seen.receipt;
}

void FilesAside::removeCopies(const std::string& nome) {
    const std::vector<std::string> messiDaParte = files::setAsideFor(nome);
    const auto aParte = [&](const ExecutionJournal::Entry& e) {
        return e.path == nome && std::find(messiDaParte.begin(), messiDaParte.end(), e.message) != messiDaParte.end();
    };
    const auto togli = [&](const std::string& file, const std::string& perche) {
        try {
            files::remove(file);
            owner_.log(perche + file);
        } catch (const RunError& err) {
            owner_.log("Errore " + err.description() + " rimuovendo " + file);
        }
    };
    const std::vector<ExecutionJournal::Entry> voci = owner_.journal().entries();
    const auto sotto = files::identityOf(nome);
    const auto suCopia = [&](const ExecutionJournal::Entry& e) {
        return sotto && e.onSameInode(sotto->fileSystem, static_cast<std::uint64_t>(sotto->inode), sotto->bornNs);
    };
    for (const ExecutionJournal::Entry& e : voci) {
        if (e.state != ExecutionJournal::State::Copied || !aParte(e)) continue;
        if (!suCopia(e)) {
            // The copy has gone its way (or its write failed, and it went): the file aside
            // stays only where no copy of it was ever whole.
            continue;
        }
        std::string byte;
        const bool intera = files::tryReadAll(nome, byte) && ExecutionJournal::Receipt::of(byte) == e.receipt;
        if (intera) {
            // The copy is whole: the file it was made of goes, as the run that copied it meant.
            togli(e.message, cp("Scontrino messo da parte già riportato in copia in ") + nome + ", rimosso: ");
        } else {
            // A copy cut short: the server's own, never a till's receipt; the file aside goes
            // back again.
            togli(nome, cp("Copia interrotta di uno scontrino messo da parte, rimossa (l'originale resta in ") +
                            e.message + "): ");
        }
        return;
    }
    // An empty file under the name that no copy record names is never taken for a copy cut
    // short: a till that writes its receipt in place creates it empty first.
}

FilesAside::Judged FilesAside::judge(const std::string& aParte, const files::Identity& id,
                                     const ExecutionJournal::Receipt& impronta) {
    JournalRules::File comeMessoDaParte{impronta,
                                        {id.fileSystem, static_cast<std::uint64_t>(id.inode), id.bornNs},
                                        true,
                                        id.modifiedNs};
    comeMessoDaParte.asideName = aParte;
    comeMessoDaParte.timeStepNs = files::timeStepOf(aParte);
    comeMessoDaParte.folderBornNs = files::folderBornNsOf(aParte);
    const auto giudizio = JournalRules::judge(owner_.journal().entries(), owner_.journal().reliable(), comeMessoDaParte, false,
                                              owner_.journal().truthful());
    Judged giudicato;
    ExecutionJournal::Entry& voce = giudicato.entry;
    voce = owner_.entryOf(id, impronta);
    voce.message = aParte;
    using V = JournalRules::Verdict;
    // Run where it lies, under way or answered when the server stopped (its answer may not have
    // been read): its entry stays as it is, and its life takes it up from there.
    if (giudizio.entry && (giudizio.verdict == V::Begun || giudizio.verdict == V::CloseSent ||
                           giudizio.verdict == V::Executed)) {
        giudicato.known = true;
        giudicato.entry = *giudizio.entry;
        return giudicato;
    }
    // An answer owed for the server's receipt set aside in its removal: it stays where it lies
    // until that answer is written.
    if (giudizio.entry && giudizio.entry->state == ExecutionJournal::State::Owed) {
        giudicato.owed = true;
        giudicato.entry = *giudizio.entry;
        return giudicato;
    }
    // The server's answered receipt goes unanswered; a till's runs as a receipt; where the
    // journal cannot tell which, it is asked about (after a kill too).
    const bool risposto = giudizio.verdict == V::GoesUnanswered;
    const bool detto = risposto || giudizio.verdict == V::New;
    voce.state = detto ? ExecutionJournal::State::KnownAside : ExecutionJournal::State::Found;
    voce.begunNs = risposto ? adessoNs() : 0;
    voce.result = risposto ? giudizio.entry->result : 0;
    return giudicato;
}

void FilesAside::tidyRemovalLinks(const std::string& nome, files::NamesAside& nomi) {
    const auto sotto = files::identityOf(nome);
    for (const std::string& link : nomi.removalLinks) {
        const auto id = files::identityOf(link);
        if (!id) continue;
        // The file under the name itself, its removal begun and cut short: the hidden name
        // proves what that file is, and its removal takes that name up again.
        if (sotto && files::sameFile(*sotto, *id)) continue;
        bool secondo = false;
        for (const std::string& a : nomi.setAside)
            if (const auto i = files::identityOf(a); i && files::sameFile(*i, *id)) secondo = true;
        // The folder copied without its hard links: the copy of the name aside beside it, with
        // its bytes and its time, is the same file.
        const std::string visibile = files::asideOfRemovalLink(link);
        if (const auto v = files::identityOf(visibile); !secondo && v && v->size == id->size &&
                                                         sameTime(v->modifiedNs, id->modifiedNs)) {
            std::string a, b;
            secondo = files::tryReadAll(visibile, a) && files::tryReadAll(link, b) && a == b;
        }
        try {
            if (secondo) {
                // Only a second name of a file that lies aside: it goes, the file stays.
                files::remove(link);
                owner_.log(cp("Secondo nome di uno scontrino messo da parte, rimosso: ") + link);
            } else if (files::restoreSetAside(link, visibile) == files::RestoreOutcome::Restored) {
                // Its only name (its removal cut short once the receipt's name was empty): it lies
                // aside under the name its record gives, dealt with there as any file aside.
                nomi.setAside.push_back(visibile);
                owner_.log(cp("Scontrino messo da parte con un nome nascosto, ora in ") + visibile + ": " + link);
            }
        } catch (const RunError& err) {
            owner_.log("Errore " + err.description() + " rimuovendo " + link);
        }
    }
}

void FilesAside::dealWith(const std::string& nome) {
    if (running_) return;
    // One read of the folder a look: the names aside and the hidden names, when there are any,
    // what a removal cut short left under its hidden second name, tidied first.
    files::NamesAside nomi = files::namesAsideFor(nome);
    if (!nomi.removalLinks.empty()) {
        tidyRemovalLinks(nome, nomi);
        std::sort(nomi.setAside.begin(), nomi.setAside.end());
        nomi.setAside.erase(std::unique(nomi.setAside.begin(), nomi.setAside.end()), nomi.setAside.end());
    }
    for (const std::string& aParte : nomi.setAside) {
        const auto messoDaParte = files::identityOf(aParte);
        if (!messoDaParte) continue;
        // Nothing is done with a file aside while another file stands under the name: that one
        // is judged first, while every record of the file aside still stands (the same bytes
        // there may be a copy of it, or the till's next coffee).
        const auto sotto = files::identityOf(nome);
        if (sotto && !files::sameFile(*sotto, *messoDaParte)) return;
        if (sotto) {
            // The file aside itself under the name too, linked back by an earlier build that
            // ended before it removed the name aside: the file is the one under the name, and
            // only its second name goes (no file is removed).
            try {
                files::remove(aParte);
                owner_.log(cp("Secondo nome di uno scontrino già sotto il nome dello scontrino, rimosso: ") + aParte);
            } catch (const RunError& err) {
                owner_.log("Errore " + err.description() + " rimuovendo " + aParte);
            }
            return;
        }
        std::string byte;
        if (!files::tryReadAll(aParte, byte)) {
            owner_.log("Errore " + files::describeErrno(errno) + " leggendo lo scontrino messo da parte " + aParte);
            return;
        }
        // What it is, in the journal before anything is done with it: a kill right after leaves
        // a file the journal knows.
        const auto impronta = ExecutionJournal::Receipt::of(byte);
        const auto appreso = learned_.find(aParte);
        const bool noto = appreso != learned_.end() && appreso->second.file == *messoDaParte &&
                          appreso->second.voce.receipt == impronta;
        Judged giudicato = judge(aParte, *messoDaParte, impronta);
        if (noto && !owner_.journal().reliable()) {
            const ExecutionJournal::State s = appreso->second.voce.state;
            const Seen visto{messoDaParte->fileSystem, static_cast<std::uint64_t>(messoDaParte->inode),
                             messoDaParte->bornNs, messoDaParte->modifiedNs, impronta};
            const bool dove = beganWhereItLies(appreso->second.voce, aParte) ||
                              refusedWhereItLies(appreso->second.voce, visto, aParte);
            giudicato = Judged{appreso->second.voce, s == ExecutionJournal::State::Owed && !dove,
                               s == ExecutionJournal::State::Running || s == ExecutionJournal::State::CloseSent ||
                                   ((s == ExecutionJournal::State::Done || s == ExecutionJournal::State::Owed) && dove)};
        }
        const ExecutionJournal::Entry& voce = giudicato.entry;
        // Its answer owed: it stays where it lies until that answer is written.
        if (giudicato.owed) continue;
        // The server's own answered receipt, proved by the file itself: removed where it lies.
        // A file that comes under the name after its removal is recorded is a sale of its own.
        if (!giudicato.known && voce.state == ExecutionJournal::State::KnownAside && JournalRules::sent(voce)) {
            removeAnswered(aParte, *messoDaParte, voce);
            continue;
        }
        // A till's receipt, one under way or answered where it lies when the server stopped, or
        // one nothing tells about:
        // its life deals with it where it lies, under the server's own name, and the receipt's
        // name stays the till's.
        if (!giudicato.known && !owner_.recordIfNew(voce)) return;
        learned_.erase(aParte);
        owner_.log(cp("Scontrino messo da parte durante un'eliminazione, trattato dove si trova (il nome ") + nome +
                   cp(" resta libero): ") + aParte);
        // One at a time: the next one waits until this one has gone its way.
        running_ = WhereItLies{aParte, *messoDaParte, voce};
        return;
    }
}

files::RemoveOutcome FilesAside::removeWhereItLies(const std::string& aParte, const files::Identity& atteso) {
    // Only the very file judged: nobody else writes under the server's own name aside.
    const auto ora = files::identityOf(aParte);
    if (!ora || !files::sameFile(*ora, atteso)) return files::RemoveOutcome::Missing;
    files::remove(aParte);
    return files::RemoveOutcome::Removed;
}

void FilesAside::nameTheRemoval(const std::string& nome, const Entry& rimosso) {
    // Set aside under the name its record in the journal makes (the record of a receipt sent,
    // written before its answer): the move aside is known before it happens, and the file
    // aside is the server's own by that name on any file system it is copied to.
    removalName_.clear();
    owner_.journal().eachEntry([&](const ExecutionJournal::Entry& e) {
        if (e.path == nome && e.sameFile(rimosso)) removalName_ = JournalRules::asideNameOf(e);
        return false;
    });
}

void FilesAside::removeAnswered(const std::string& aParte, const files::Identity& id, const Entry& voce) {
    // Recorded gone before it goes, under the name it lies: a kill before the removal leaves a
    // file the journal names, removed again at the next start.
    ExecutionJournal::Entry rimosso = voce;
    rimosso.state = ExecutionJournal::State::Removed;
    rimosso.message = aParte;
    if (!owner_.recordIfNew(rimosso)) return;
    learned_.erase(aParte);
    // Only the very file judged: nobody else writes under the server's own name aside.
    if (files::identityOf(aParte) != id) return;
    try {
        files::remove(aParte);
    } catch (const RunError& err) {
        owner_.log("Errore " + err.description() + " rimuovendo lo scontrino messo da parte " + aParte);
        return;
    }
    owner_.log(cp("Scontrino messo da parte durante un'eliminazione, già eseguito e già risposto (risultato ") +
              std::to_string(voce.result) + "): non viene eseguito di nuovo, nessun risultato scritto, rimosso dove "
              "si trovava: " + aParte);
}

std::vector<FilesAside::Entry> FilesAside::learnAtStart(const std::string& name) {
    // What the journal as the previous run left it says of each file still set aside stays
    // with that file until it has gone its way: a record that fails later empties the journal,
    // and the server's answered receipt must not then come back as a file nothing tells about.
    // A journal that could not vouch lost what it knew of them, unless a record since proves
    // the file: whether each was the server's answered receipt or a till's, nothing else tells
    // any more. They are recorded found, and asked about once they are back, after any later
    // start too.
    std::vector<Entry> learned;
    learned_.clear();
    for (const std::string& aParte : files::setAsideFor(name)) {
        const auto id = files::identityOf(aParte);
        std::string byte;
        if (!id || !files::tryReadAll(aParte, byte)) continue;
        const Entry voce = judge(aParte, *id, ExecutionJournal::Receipt::of(byte)).entry;
        learned_[aParte] = {*id, voce};
        if (!owner_.journal().reliable()) learned.push_back(voce);
    }
    return learned;
}

void FilesAside::recordWhatStartLearned(ExecutionJournal& journal) const {
    for (const auto& [aParte, appreso] : learned_)
        if (files::identityOf(aParte) == appreso.file) journal.record(appreso.voce);
}

}  // namespace q2

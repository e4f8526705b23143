// The files the server sets aside while it removes a receipt (`<receipt>.q2-rimozione...`),
// and the one rule that says whether a file is the file a journal entry recorded.
//
// A file is an entry's own only where the file itself agrees: its bytes, and its inode on the
// entry's file system (with its birth time where both know one). On that file system another inode
// is another file, whatever its bytes and time: the server saw the entry's file there, and a till's
// receipt renamed over the name with the same bytes and the same time (a template copied with its
// time, two writes within one second of a file system that keeps whole seconds) is no copy of it.
// Only where the journal cannot match the file's inode (the folder on another file system than the
// entry recorded: copied, restored from a backup, mounted from another device; a folder made after
// the entry's receipt was begun, as its birth time tells: copied onto the same file system; or an
// entry of an earlier form that knew no inode) can a copy be it: its bytes, its size and its
// modification time compared at the step the file system it lies on keeps times at, as that file
// system tells it (files::timeStepOf), never as a time's digits suggest. A name aside proves
// nothing on its own: it only tells against a file, when it is a name another record made or not
// the one the entry recorded.
//
// What becomes of a file aside is not decided here: JournalRules::judge decides it, from what the
// journal recorded before each act and by that rule (the proofs below), as it decides for a file
// under the receipt's name. Here its verdict is recorded before anything is done with the file, and
// carried out: the server's own answered receipt is removed where it lies; anything else is a
// receipt the life of the receipt deals with where it lies, under the server's own name aside.
// Nothing set aside ever goes back under the receipt's name: a till may be renaming or writing its
// next receipt there at any moment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/execution_journal.h"
#include "platform/files.h"

namespace q2 {

class FilesAside {
public:
    using Entry = ExecutionJournal::Entry;

    // A file as it is now: where it lies and what it holds.
    struct Seen {
        std::uint64_t fileSystem = 0, inode = 0;
        long long bornNs = 0;
        long long modifiedNs = -1;
        ExecutionJournal::Receipt receipt;
        // The step its file system keeps times at (files::timeStepOf).
        long long timeStepNs = 1;
        // The birth time of the folder it lies in (0: the file system does not tell it).
        long long folderBornNs = 0;
    };

    // Whether two modification times are the same at the step `stepNs` a file system keeps
    // them at (files::timeStepOf of the file system the copy lies on: a copy keeps no more of
    // the time than that, and a time the entry's file system kept coarser is copied as it is).
    // A time not known (-1) matches none.
    static bool sameTime(long long a, long long b, long long stepNs = 1);
    // Whether the folder the file lies in may be a copy of the one the entry's file lay in: it
    // was made after the server began the entry's receipt (cp -a, a restore, onto the same file
    // system too), as its birth time tells. Where the file system tells no birth time it is
    // taken for the folder the journal knows.
    static bool folderMayBeACopy(const Entry& entry, const Seen& seen);
    // Whether the journal can match the file's inode: the entry knew one, on the file system
    // the file lies on, in a folder that is no copy. Where it can, only that inode is the
    // entry's file.
    static bool inodeMatchable(const Entry& entry, const Seen& seen);
    // Whether the file `seen` is the one the entry recorded, by the file itself (see above). An
    // entry that knew no inode (an earlier form) is known by the bytes and the time alone.
    static bool fileAgrees(const Entry& entry, const Seen& seen);
    // Whether the file `seen`, lying aside as `asideName`, is the entry's answered receipt
    // after a copy of the folder onto another file system: under the very name the entry's
    // record made for it, with its bytes, its size and its time at the step that file system
    // keeps. On the entry's own file system another inode is never its copy: a till's receipt
    // renamed over the name a moment before the move aside may have its bytes and its time.
    static bool copyUnderItsName(const Entry& entry, const Seen& seen, const std::string& asideName);
    // Whether the name a file lies under aside tells against the entry: a name the server made
    // from another record, or another name than the one the entry recorded for its file.
    static bool nameSaysOtherwise(const Entry& entry, const std::string& asideName);
    // Whether the entry's receipt was begun where it lies as `asideName`, a name made from a
    // record: after the time the name carries (that record's begun time), so by the life that
    // ran it there.
    static bool beganWhereItLies(const Entry& entry, const std::string& asideName);
    // Whether the file `seen`, lying aside as `asideName`, a name made from a record, is the
    // entry's receipt answered there without reaching the register (refused, or cancelled):
    // recorded answered with no begun time, on that very inode with those bytes. A till's file
    // answered so under the receipt's name goes aside under a name of its own: under a name
    // made from a record lies only that record's file or the one the move aside caught. A copy
    // proves no such entry (no time of its own says where it was answered).
    static bool refusedWhereItLies(const Entry& entry, const Seen& seen, const std::string& asideName);
    // Whether `asideName` has the form of a name made from a record (files::setAsideNameFor).
    static bool madeFromARecord(const std::string& asideName);

    // What the files aside ask of the receipt's life that owns them: its journal, each record
    // written as its life writes one (a record that fails empties the journal), its log, and
    // the entry it makes of a file.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual ExecutionJournal& journal() = 0;
        // Unless the journal's entry of its file says just that already.
        virtual bool recordIfNew(const Entry& entry) = 0;
        virtual void log(const std::string& line) = 0;
        // The entry of the receipt file `file` holding `receipt`, begun now.
        virtual Entry entryOf(const files::Identity& file, const ExecutionJournal::Receipt& receipt) const = 0;
    };
    explicit FilesAside(Owner& owner) : owner_(owner) {}

    // A file aside that the receipt's life deals with where it lies, under the server's own
    // name aside: a till's receipt caught by a move aside, or a file nothing tells about. It is
    // never put back under the receipt's name, where a till may be renaming or writing its next
    // receipt at any moment. Its name aside, its identity there, and what the journal recorded
    // of it before its life began.
    struct WhereItLies {
        std::string asideName;
        files::Identity file;
        Entry entry;
    };
    // The files aside for the receipt `name`, at start and at every poll tick, once nothing
    // else stands under the name and no life is dealing with one: the server's answered receipt,
    // proved by the file itself, is recorded removed and removed where it lies; one whose answer
    // is owed waits where it lies until that answer is written; a till's receipt, one under way
    // when the server stopped, or a file nothing tells about (recorded found) is recorded so,
    // and then run or asked about where it lies, one at a time (running()).
    void dealWith(const std::string& name);
    // The file aside whose life runs now, where it lies (none: the receipt's life deals with the
    // file under the receipt's name).
    const std::optional<WhereItLies>& running() const { return running_; }
    // Its life is over (removed, gone, or left to the journal for a later look).
    void lifeOver() { running_.reset(); }
    // Removes the file aside `aside` while it is still the file `expected`, after its removal is
    // recorded: Removed, Missing (another file or none there), or a RunError when the removal
    // failed (it stays where it lies, recorded removed, and goes at a later look).
    static files::RemoveOutcome removeWhereItLies(const std::string& aside, const files::Identity& expected);

    // The name a receipt being removed is set aside under, made from what the journal recorded
    // of the file `removed` under `name` before (empty: a name of its own), kept for that removal.
    void nameTheRemoval(const std::string& name, const Entry& removed);
    const std::string& removalName() const { return removalName_; }
    void removalOver() { removalName_.clear(); }

    // Start-up, before anything else: the files aside whose copy a run of an earlier build put
    // under the name (a file system that can neither rename exclusively nor link) and recorded so: the
    // file aside goes once the copy is whole, the copy once it is cut short. A file under the
    // name that no record names is never removed (a till writing in place creates it empty).
    void removeCopies(const std::string& name);
    // Start-up: what the journal as the previous run left it says of each file still aside,
    // kept with that file until it has gone its way. The entries to record as the journal is
    // made whole (those of a journal that could not vouch: found).
    std::vector<Entry> learnAtStart(const std::string& name);
    // Into a journal emptied by a failed record: what start-up learned of the files still aside.
    void recordWhatStartLearned(ExecutionJournal& journal) const;

private:
    // What the journal says of the file aside as `aParte` (`id`, holding `impronta`), and the
    // entry recorded before anything is done with it: the server's answered receipt to go
    // unanswered, a till's, or (nothing tells) found; one the journal already knows under way,
    // or owing its answer, keeps its entry.
    struct Judged {
        Entry entry;
        bool owed = false;   // its answer is owed: it waits where it lies until it is written
        bool known = false;  // run where it lies, under way or answered: its entry as it is
    };
    Judged judge(const std::string& aParte, const files::Identity& id, const ExecutionJournal::Receipt& impronta);
    // The hidden second names removals cut short left (files::removalLinksFor): one beside
    // the file aside it names goes; one that is its file's only name becomes that name aside;
    // one of the file under the name stays with it. `names`: what one read of the folder found,
    // the names aside made again from hidden names added.
    void tidyRemovalLinks(const std::string& name, files::NamesAside& names);
    void removeAnswered(const std::string& aParte, const files::Identity& id, const Entry& voce);

    Owner& owner_;
    std::optional<WhereItLies> running_;
    std::string removalName_;
    struct Learned {
        files::Identity file;
        Entry voce;
    };
    std::map<std::string, Learned> learned_;
};

}  // namespace q2

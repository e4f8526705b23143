// What the execution journal's entries mean for a receipt file found under the receipt's
// name, at start-up and at each look of the poll cycle, and which answer the file gets.
//
// An entry answers a file only when the file is provably the entry's own: a file the server
// never removed, still on the device and inode the entry recorded, with the entry's bytes; or
// the very file the server set aside while it deleted it, where it lies under the server's own
// name; or the file it recorded removed that still stands under the name beside the hidden
// second name the removal gave it before that record (a power cut took back the freeing of the
// name): the same inode under both names, the entry's bytes and time, which goes unanswered.
// Where the file system tells files' birth times, the file's must be the entry's too (an
// inode number freed by a removal the server did not see is soon another file's); where
// either is not known, the inode alone says it. Bytes and times never prove it: two receipts with the same bytes are two
// sales, and a copy keeps its times as a new file made from a template does. Where nothing
// proves it and a receipt with the same bytes went to the register, the server asks; it never
// answers such a file from the journal. A file that appears after the server removed a
// receipt, and recorded so, is another sale: what the server did itself tells that the file
// is not the one it removed. A file the server set aside is an entry's only
// where the file itself agrees, by the one rule of FilesAside: its inode on the file system the
// entry recorded, its bytes and time at the step its file system keeps on another (a copy); the
// name it lay under aside only tells against it (a name another record made). What the server
// saw of a file outranks any proof by bytes and time: a file aside it recorded as a till's
// receipt, on that very inode, is a till's receipt whatever an older entry with its bytes and
// time says. Where nothing tells whether it was the server's answered receipt or a till's (no
// record at all included), it is asked about, never run as new.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/execution_journal.h"

namespace q2 {

class JournalRules {
public:
    using Entry = ExecutionJournal::Entry;
    // Which file it is: its file system and inode, and its birth time (0: not known).
    struct Inode {
        std::uint64_t fileSystem = 0, inode = 0;
        long long bornNs = 0;
    };

    // The receipt file as it was read.
    struct File {
        ExecutionJournal::Receipt receipt;
        // Its file system and inode; for a file aside, those it has where it lies (a copy an
        // earlier build put back, those it had aside).
        Inode inode{0, 0};
        // It lies where the server set it aside during a deletion (or an earlier build put it
        // back from there).
        bool liesAside = false;
        // Its modification time: it proves nothing, but a file with another time than a file
        // set aside is no copy the server made of it.
        long long modifiedNs = 0;
        // The files the server set aside during a deletion and that are still there: an entry
        // whose own file is one of them is not this file, unless this one may be a copy of it
        // that a server which ended while it put it back left (the same time).
        struct Aside {
            Inode inode;
            long long modifiedNs = 0;
            std::string name{};  // the name it lies under aside
        };
        std::vector<Aside> setAside{};
        // For a file aside: the name it lies under ("": not known).
        std::string asideName{};
        // For a file under the name: the names aside it was to go to, whose hidden second name
        // (files::removalLinkFor) is this very file now (a removal begun, cut short or lost in
        // a power cut before the name was freed).
        std::vector<std::string> removalBegunAs{};
        // The step the file system it lies on keeps times at (files::timeStepOf): a copy from
        // another file system keeps no more of its time.
        long long timeStepNs = 1;
        // The birth time of the folder it lies in (0: not told): a folder made after an entry's
        // receipt was begun may be a copy of the one its file lay in.
        long long folderBornNs = 0;
    };

    enum class Verdict {
        New,         // a receipt the till has just written: executed
        NeverBegun,  // found at start, and the whole journal shows it never reached the register
        Pending,     // found at start, and nothing tells what became of it (at this start or an earlier one)
        Begun,       // under way when the server stopped: may be partly printed
        CloseSent,   // its close was sent: may be printed whole
        Executed,    // this very file executed (and answered) before: its answer again, never run again
        GoesUnanswered,  // the server's own file (or the copy an earlier build put back of it), its removal
                         // begun after its answer was given: it goes, unanswered
        Doubt,       // a receipt with the same bytes went to the register, and nothing proves whether this is it
    };

    struct Answer {
        Verdict verdict = Verdict::New;
        std::optional<Entry> entry;  // the entry the verdict rests on
    };

    // `trusted`: the journal was written whole and no record has failed since (a journal that
    // missed a record is not consulted). `atStart`: the file was found by start-up, left by a
    // previous run.
    // `truthful`: a journal that does not vouch (`trusted` false) whose entries are still the
    // latest records of their files (emptied by a failed record and appended since): what an
    // entry proves of its very file stands; nothing else is known.
    static Answer judge(const std::vector<Entry>& entries, bool trusted, const File& file, bool atStart,
                        bool truthful = false);

    // Whether the entry names its file's file system and inode and they are these, with the
    // same birth time where both know one.
    static bool onInode(const Entry& entry, const Inode& inode);
    // Whether the entry names, as the server recorded it, the file set aside under the name
    // `asideName` (compared without its folder: a folder copied elsewhere keeps the names).
    static bool namesAside(const Entry& entry, const std::string& asideName);
    // The name the server sets the entry's receipt aside under in its removal, made from the
    // entry before the move: an answered receipt that went to the register ("": none, a name
    // of its own is made then).
    static std::string asideNameOf(const Entry& entry);
    // Whether `asideName` is that name (compared without its folder).
    static bool asideAsRecorded(const Entry& entry, const std::string& asideName);
    // Whether anything of the entry's receipt went to the register. A pending receipt the
    // operator cancelled, that the journal showed never begun, is recorded as never begun
    // (`begunNs` 0): its answer is written again for that very file, and it casts no doubt on
    // a receipt with the same bytes.
    static bool sent(const Entry& entry) { return entry.begunNs != 0; }

    // Whether a result file found at start beside the receipt judged `answer` may go: only
    // when the journal shows that the receipt was not executed. Otherwise (nothing known of it
    // included) it is most likely that receipt's own answer, left when the server stopped in
    // its wait for the client.
    static bool resultFileGoes(const Answer& answer, bool trusted);

    // Whether the verdict asks the pending question.
    static bool asks(Verdict verdict);

    // The line the pending question adds for a verdict, after "Risulta uno scontrino
    // pendente." (empty: none).
    static std::string questionLine(Verdict verdict);

    // The log line of a receipt found in the verdict that asks the question (empty: none).
    static std::string logLine(Verdict verdict);
};

}  // namespace q2

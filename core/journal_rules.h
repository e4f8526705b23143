// What the execution journal's entries mean for a receipt file found under the receipt's
// name, at start-up and at each look of the poll cycle, and which answer the file gets.
//
// An entry answers a file only when it is that same file: the same bytes and the same
// modification time (the receipt that stayed, or that came back after a remount or a copy
// that kept its time), on a file system whose times tell two files apart, or the very file
// the server set aside and put back itself. While the server runs, a file that appears after
// the server removed a receipt, and recorded so, is another sale unless it is that very file:
// what the server did itself tells more than a coarse or lagging file time. A file found at
// start with the same bytes written after the journal began the entry's receipt is another
// sale; anything between, the server cannot tell: it never answers such a file as executed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/execution_journal.h"

namespace q2 {

class JournalRules {
public:
    using Entry = ExecutionJournal::Entry;

    // The receipt file as it was read.
    struct File {
        ExecutionJournal::Receipt receipt;
        long long modifiedNs = 0;
        // The server put it back itself from where it had set it aside during a deletion.
        bool putBack = false;
    };

    enum class Verdict {
        New,         // a receipt the till has just written: executed
        NeverBegun,  // found at start, and the whole journal shows it never reached the register
        Pending,     // found at start, and nothing tells what became of it
        Begun,       // under way when the server stopped: may be partly printed
        CloseSent,   // its close was sent: may be printed whole
        Executed,    // executed (and answered) before: its answer again, never run again
        Doubt,       // a receipt with the same bytes was begun, and nothing tells whether this is it
    };

    struct Answer {
        Verdict verdict = Verdict::New;
        std::optional<Entry> entry;  // the entry the verdict rests on
    };

    // `trusted`: the journal was written whole and no record has failed since (a journal that
    // missed a record is not consulted). `atStart`: the file was found by start-up, left by a
    // previous run.
    static Answer judge(const std::vector<Entry>& entries, bool trusted, const File& file, bool atStart);

    // Whether a result file found at start beside the receipt judged `answer` may go: only
    // when the journal shows that the receipt was not executed. Otherwise it is most likely
    // that receipt's own answer, left when the server stopped in its wait for the client.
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

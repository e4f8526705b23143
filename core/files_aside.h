// The files the server sets aside while it removes a receipt (`<receipt>.q2-rimozione...`),
// and the one rule that says whether a file is the file a journal entry recorded.
//
// A file is an entry's own only where the file itself agrees: on the entry's file system, its
// inode (with its birth time where both know one) and its bytes; on another file system (the
// folder copied, restored from a backup, mounted from another device) its bytes, its size and
// its modification time compared at the precision both file systems keep (a copy onto whole
// seconds, or FAT's two, keeps no more of the time). A name aside proves nothing on its own: it
// only tells against a file, when it is a name another record made or not the one the entry
// recorded.
//
// What becomes of a file aside is decided here too, by what the journal recorded before each
// act and by that rule: the server's own answered receipt is removed where it lies, never put
// back under the receipt's name (a till may be renaming its next receipt there at that very
// moment); anything else is a receipt the life of the receipt deals with.
#pragma once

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
    };

    // Whether two modification times are the same at the precision both file systems keep: the
    // coarser of the two, as each time's own digits show it (whole seconds, FAT's two seconds,
    // milliseconds...). A time not known (-1) matches none.
    static bool sameTime(long long a, long long b);
    // Whether the file `seen` is the one the entry recorded, by the file itself (see above). An
    // entry that knew no inode (an earlier form) is known by the bytes and the time alone.
    static bool fileAgrees(const Entry& entry, const Seen& seen);
    // Whether the name a file lies under aside tells against the entry: a name the server made
    // from another record, or another name than the one the entry recorded for its file.
    static bool nameSaysOtherwise(const Entry& entry, const std::string& asideName);
    // Whether `asideName` has the form of a name made from a record (files::setAsideNameFor).
    static bool madeFromARecord(const std::string& asideName);
};

}  // namespace q2

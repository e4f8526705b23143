#include "core/files_aside.h"

#include <algorithm>
#include <initializer_list>

#include "core/journal_rules.h"

namespace q2 {

namespace {

// The coarsest step a time's digits show it was kept at: two seconds (FAT), a second (ext4
// with 128-byte inodes, tar's default form, many shares), down to the nanosecond.
long long precisionOf(long long ns) {
    for (long long step : {2'000'000'000LL, 1'000'000'000LL, 100'000'000LL, 10'000'000LL, 1'000'000LL, 100'000LL,
                           10'000LL, 1'000LL, 100LL, 10LL})
        if (ns % step == 0) return step;
    return 1;
}

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

std::string withoutFolder(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The states whose message names where the server set the entry's file aside.
bool namesWhereAside(ExecutionJournal::State s) {
    using S = ExecutionJournal::State;
    return s == S::Removed || s == S::Found || s == S::Restoring || s == S::Copied;
}

}  // namespace

bool FilesAside::sameTime(long long a, long long b) {
    if (a < 0 || b < 0) return false;
    const long long step = std::max(precisionOf(a), precisionOf(b));
    return floorDiv(a, step) == floorDiv(b, step);
}

bool FilesAside::fileAgrees(const Entry& entry, const Seen& seen) {
    if (entry.receipt.known() && entry.receipt != seen.receipt) return false;
    // On the entry's file system the inode says which file it is: another inode is another
    // file, whatever its bytes and times (a till's next coffee, renamed in a moment before).
    if (entry.inode != 0 && entry.fileSystem == seen.fileSystem)
        return entry.onSameInode(seen.fileSystem, seen.inode, seen.bornNs);
    // Elsewhere only a copy can be it: its bytes and its time as far as both keep it.
    return entry.receipt.known() && sameTime(entry.modifiedNs, seen.modifiedNs);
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
    // A name made from a record is that record's file's; a record that names where its file
    // lay names no other.
    return madeFromARecord(asideName) || (namesWhereAside(entry.state) && !entry.message.empty());
}

}  // namespace q2

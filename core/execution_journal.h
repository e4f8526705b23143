// The execution journal: what the server did with the receipts it sent to the register,
// kept in a small file of the program folder, one per register ID (ESECUZIONI<ID>.TXT).
// An entry is written, and synced to disk, before the first command of a receipt reaches
// the register ("in corso"), before its close is sent ("chiusura inviata"), once its result
// file exists ("eseguito", with the result and the message) and once its file has been
// removed ("rimosso"). A receipt is known by its bytes (their size and SHA-256), not by the
// file that holds them: a folder mounted again, copied or restored gives the same receipt
// another device and other inodes, and it is still the receipt that was executed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace q2 {

class ExecutionJournal {
public:
    // "in corso", "chiusura inviata", "eseguito", "rimosso"
    enum class State { Running, CloseSent, Done, Removed };

    // What a receipt is known by.
    struct Receipt {
        std::uint64_t size = 0;
        std::string digest;  // SHA-256 of the bytes, hexadecimal
        static Receipt of(const std::string& bytes);
        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    struct Entry {
        State state = State::Running;
        std::string path;  // the receipt file
        Receipt receipt;
        std::int32_t result = 0;  // Done: RESULT and MSG of its result file
        std::string message;
    };

    // The journal of register `id` kept in `programDir`.
    ExecutionJournal(const std::string& programDir, int id);

    const std::string& path() const { return path_; }

    // The entry of the receipt with these bytes, a removed one too; none when there is none
    // (or the journal cannot be read).
    std::optional<Entry> find(const Receipt& receipt) const;
    // Records `entry` in place of the entry of the same receipt and drops the entries of
    // receipts removed or no longer there, under their name or set aside during a deletion
    // (files::setAsideFor). Synced to disk when it returns; throws RunError when it cannot be
    // written. A journal that could not vouch for every receipt begun stays so until start().
    void record(const Entry& entry);
    // The receipt file `receiptPath` has been removed: its entry says so, unless its file is
    // set aside to come back.
    void forget(const std::string& receiptPath);

    // Whether the journal can tell that a receipt was never begun: it can be read and it was
    // written whole by this version of the server (its first line is the journal's own), not
    // emptied or left without the record of a receipt that could not be written.
    bool reliable() const;
    // Makes a journal that is not reliable (missing, emptied, of an earlier version) a
    // reliable one that keeps the entries it still holds, and removes the temporary files a
    // write cut short left beside it. Throws RunError when it cannot be written.
    void start();
    // A record that could not be written: the journal no longer tells about every receipt
    // begun, so it is emptied (no free block needed) or, failing that, removed, and that is
    // synced to disk. False when neither could be done durably.
    bool discard();

private:
    std::vector<Entry> read() const;
    void write(const std::vector<Entry>& entries, bool whole) const;

    std::string path_;
};

}  // namespace q2

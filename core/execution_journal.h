// The execution journal: what the server did with the receipts it sent to the register,
// kept in a small file of the program folder, one per register ID (ESECUZIONI<ID>.TXT).
// An entry is written, and synced to disk, before the first command of a receipt reaches
// the register ("in corso") and again once its result file exists ("eseguito", with the
// result and the message). After the server died, a receipt file is matched against it by
// its identity (device, inode, size, modification time) and the hash of its bytes: a new
// file with the same bytes is a new receipt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace q2 {

class ExecutionJournal {
public:
    enum class State { Running, Done };  // "in corso", "eseguito"

    struct Entry {
        State state = State::Running;
        std::string path;  // the receipt file
        files::Identity file;
        std::uint64_t hash = 0;  // of the bytes that were executed
        std::int32_t result = 0;  // Done: RESULT and MSG of its result file
        std::string message;
    };

    // The journal of register `id` kept in `programDir`.
    ExecutionJournal(const std::string& programDir, int id);

    const std::string& path() const { return path_; }

    // The entry of the receipt read from `file` with these bytes; none when there is none
    // (or the journal cannot be read).
    std::optional<Entry> find(const files::Identity& file, std::uint64_t hash) const;
    // Records `entry` in place of the entry of the same receipt file and drops the entries
    // whose file is gone or has changed: the journal holds no more than the receipts still
    // there, under their name or set aside during a deletion (files::setAsideFor). Synced to
    // disk when it returns; throws RunError when it cannot be written.
    void record(const Entry& entry);
    // Drops the entry of the receipt file `receiptPath` (its file has been removed), unless
    // its file is set aside to come back.
    void forget(const std::string& receiptPath);

    // Whether the journal can tell that a receipt was never begun: it can be read and it was
    // written whole by this server (its first line is the journal's own), not emptied or
    // left without the record of a receipt that could not be written.
    bool reliable() const;
    // Makes a journal that is not reliable (missing, emptied) a reliable one that keeps the
    // entries it still holds. Throws RunError when it cannot be written.
    void start();
    // A record that could not be written: the journal no longer tells about every receipt
    // begun, so it is emptied (no free block needed) or, failing that, removed. False when
    // neither could be done.
    bool discard();

    // The hash the entries hold: 64-bit FNV-1a.
    static std::uint64_t hashOf(const std::string& bytes);

private:
    std::vector<Entry> read() const;
    void write(const std::vector<Entry>& entries) const;

    std::string path_;
};

}  // namespace q2

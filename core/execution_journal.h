// The execution journal: what the server did with the receipts it sent to the register,
// kept in a small file of the program folder, one per register ID (ESECUZIONI<ID>.TXT).
// One object for the server's life: the file is read once, the first time the journal is
// asked anything, and from then on each record is one line appended to it and synced (its
// data only) before the step it vouches for; the journal in memory is what it read and what it
// recorded since, and a later record of the same receipt takes the place of the earlier one.
// The file is written whole again, and its folder synced, only at start when it needs to be
// and once it holds four records for each receipt it keeps; it keeps the entries of the latest
// receipts (kReceiptsKept).
// An entry is written, and synced to disk, before the first command of a receipt reaches
// the register ("in corso"), before its close is sent ("chiusura inviata"), before its result
// file appears ("eseguito", with the result and the message; also, as never begun, for a
// receipt refused with nothing sent that nobody keeps for another try) and before the server
// removes its file, once the file is out from under the receipt's name ("rimosso"; also once
// its client took it back). A receipt that reached the register and whose result file could not be written (the
// exchange folder full) is recorded "risposta dovuta": executed, with its result and message,
// and its answer still owed whatever becomes of its file; only then, so that a receipt answered
// as usual costs no record more. Before that answer is finally written the entry is recorded
// "eseguito" again: a crash between the two loses that one answer rather than writing, after a
// restart, an answer no till waits for any more (a till would take it for its next receipt's).
// A start finding a "risposta dovuta" entry whose file is no longer under the receipt's name
// writes that answer before it takes any receipt.
// What start-up learns of a receipt it finds is recorded as the journal is made whole, before
// anything is done with it: a receipt nothing tells about is "trovato all'avvio" (its bytes
// "-" when it could not be read), and is asked about at every start while it stays. A file an
// earlier build put back by copying it (a file system that can neither rename exclusively nor link) was
// recorded "copia riportata" once its file is created, before a byte goes into it: the copy's
// file, with the bytes and time it is to have, in its message the name of the file it copies,
// which goes at the next start once the copy is whole (a copy cut short goes instead), and a
// begun time only when that file was an answered receipt (its copy goes unanswered too).
// Every act of the server on a file it set aside is on disk before the act: an executed
// receipt is set aside under the name its "eseguito" record makes (files::setAsideNameFor with
// its begun time), the removal records, in its "rimosso" message, the name the file was set
// aside under (a name of the server's own, which goes with the file to any file system), and a
// file aside is taken up where it lies only once it is recorded "riportato" (its bytes,
// time, file system and inode where it was set aside, the name aside in its message, a begun
// time only when it was an answered receipt) or, where the journal cannot tell what it was,
// "trovato all'avvio"; from then on its life is recorded as any receipt's, by the file where it
// lies, under the receipt's name, and its "rimosso" names where it lay.
// A reader of an earlier build that does not know a state reads such a line as no record: the
// journal no longer vouches (or, as its last line, the record counts for nothing), and the
// "eseguito" line always before a "risposta dovuta" one (appended first, and written before it
// when the journal is written whole) still says what was done. An entry names one receipt
// file: its bytes (their size and SHA-256), its modification time, its file system (by the id
// it keeps across a remount) and inode (and birth time, where the file system tells it) and
// when the server began it. Two files with the same bytes written at different times are two
// sales. What an entry means for a file found under the receipt's name is JournalRules'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace q2 {

class ExecutionJournal {
public:
    // "in corso", "chiusura inviata", "eseguito", "rimosso", "risposta dovuta", "trovato
    // all'avvio", "copia riportata", "riportato"
    enum class State { Running, CloseSent, Done, Removed, Owed, Found, Copied, KnownAside };

    // What a receipt is known by.
    struct Receipt {
        std::uint64_t size = 0;
        std::string digest;  // SHA-256 of the bytes, hexadecimal; empty: not known (a file unreadable)
        static Receipt of(const std::string& bytes);
        bool known() const { return !digest.empty(); }
        friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    struct Entry {
        State state = State::Running;
        std::string path;  // the receipt file
        Receipt receipt;
        // The receipt file's modification time; -1 when the entry came from a journal that
        // did not keep it.
        long long modifiedNs = -1;
        long long begunNs = 0;  // when the server began it (wall clock)
        std::int32_t result = 0;  // Done: RESULT and MSG of its result file
        // Copied, KnownAside: the name of the file set aside it was made of or is; Removed: the
        // name the file was set aside under on its way out ("": not known).
        std::string message;
        // The receipt file's file system and inode when the entry was written (0: not known,
        // an entry of an earlier form), and its birth time (0: not known, the file system did
        // not tell it or an entry of an earlier form).
        std::uint64_t fileSystem = 0, inode = 0;
        long long bornNs = 0;
        // Whether the entry knew its file's file system and inode, and they are these, and the
        // birth time is the same where both know one: an inode number the entry's file left is
        // soon another file's.
        bool onSameInode(std::uint64_t fs, std::uint64_t ino, long long born) const {
            return inode != 0 && fileSystem == fs && inode == ino && files::sameBirth(bornNs, born);
        }
        // Whether the entry names the file with these bytes and this time, as it recorded
        // them (an entry without the time names none). The one rule of "the same file";
        // JournalRules says when a time proves it.
        bool names(const Receipt& bytes, long long modified) const {
            return modifiedNs >= 0 && receipt == bytes && modifiedNs == modified;
        }
        // Whether `other` is an entry of the same file: where both know the file's file system
        // and inode, those and the bytes (two files with the same bytes and time are two files);
        // otherwise the bytes and the time.
        bool sameFile(const Entry& other) const {
            if (inode != 0 && other.inode != 0)
                return onSameInode(other.fileSystem, other.inode, other.bornNs) && receipt == other.receipt;
            return names(other.receipt, other.modifiedNs);
        }
    };

    // How many receipts' entries it keeps: the latest ones, those of the receipts that went
    // before drop out.
    static constexpr std::size_t kReceiptsKept = 1000;

    // The journal of register `id` kept in `programDir`. Nothing is read yet.
    ExecutionJournal(const std::string& programDir, int id, std::size_t receiptsKept = kReceiptsKept);

    const std::string& path() const { return path_; }

    // Every entry it holds, the latest of each receipt, oldest first (none when the file could
    // not be read): a copy, which no later record changes.
    std::vector<Entry> entries() const;
    // The same, looked at in place until the next record: `look` returns true to stop.
    void eachEntry(const std::function<bool(const Entry&)>& look) const;
    // Records `entry` in place of the entry of the same file (the same name, bytes and time,
    // and file system and inode where both know them), as the latest. Synced to disk when it
    // returns; throws RunError when it cannot be written (the journal is then as it was), and
    // a record cut short by a crash counts for nothing. A journal that could not vouch for
    // every receipt begun stays so until start().
    void record(const Entry& entry);
    // The receipt file `receiptPath` has gone: its entries say so, unless their file is still
    // there or set aside to come back. The entries of `removed`, the file the server is
    // removing itself (already out from under the name), say so whatever stands there now (a
    // new file with the same bytes, written within the same second on a file system that keeps
    // whole seconds); their records name `asideName`, where the server set that file aside.
    void forget(const std::string& receiptPath, const std::optional<Entry>& removed = std::nullopt,
                const std::string& asideName = {});

    // Whether the journal can tell that a receipt was never begun: it could be read and it was
    // written whole in this form or one that vouched as this one does (its first line is the
    // journal's own), not emptied or left without the record of a receipt that could not be
    // written, and every line but the last is a record (a last one cut short was being
    // appended when the server stopped: the step it was to vouch for never came).
    bool reliable() const;
    // Whether what it holds of each file is the latest the server recorded of it: so for one
    // that vouches, and for one emptied by a record that could not be written and appended
    // since (it holds every record since then, whole, in order), though that one can no longer
    // tell that a receipt was never begun. Not so for a journal damaged before its last line.
    bool truthful() const;
    // A journal written whole in an earlier form is rewritten whole in this one, keeping what it
    // knew: an entry of the first form whose receipt file is still there, with the size, time
    // and checksum it kept, becomes an entry of that file; an entry of the third form (no file
    // system, no inode) whose file is still there with its bytes and time gets that file's; the
    // fourth and fifth forms' device numbers become the file systems' ids where the folder is
    // still on that device; the second form's entries keep their bytes without a time. Throws
    // RunError when it cannot be written.
    void upgrade();
    // Makes a journal that is not reliable (missing, emptied, of an earlier form) a reliable
    // one that keeps the entries it still holds, with `learned` (what start-up learned of the
    // receipt it found) recorded last, and removes the temporary files a write cut short left
    // beside it; one that ends with a record cut short, or has grown past its bound, is
    // written whole again. Throws RunError when it cannot be written.
    void start(const std::vector<Entry>& learned = {});
    // Runs `write` (records) with each record written by writing the journal whole again, into
    // a new file that takes the old one's place, rather than appended: a record that could not
    // be appended (no room left at the journal's end) is written so with every record the
    // journal holds, each still true, and a kill at any moment leaves the old journal or the
    // new one. False (errno set) when that could not be done either: nothing was recorded.
    bool recordWhole(const std::function<void()>& write);
    // A record that could not be written: the journal no longer tells about every receipt
    // begun, so it is emptied (no free block needed) or, failing that, removed, and that is
    // synced to disk. False when neither could be done durably.
    bool discard();

    // The 64-bit checksum (FNV-1a) the first form kept of a receipt's bytes.
    static std::uint64_t firstFormChecksum(const std::string& bytes);

private:
    // What the file held when it was read, and what has been written since.
    struct Contents {
        bool there = false;    // the file could be read
        int form = 0;          // the form its first line names (0: none, or of no journal written whole)
        bool sound = true;     // every line but the last is a record
        bool torn = false;     // the last line is cut short, or is no record
        std::size_t records = 0;  // lines in the file after the first
        std::vector<Entry> entries;  // the latest of each receipt, oldest first
    };

    Contents& contents() const;
    // Written whole: its first line the journal's own when `vouches`.
    void writeWhole(std::vector<Entry> entries, bool vouches);
    // Appends the records, or writes the journal whole with them once it cannot take them.
    void add(const std::vector<Entry>& records);
    std::size_t recordsBeforeCompaction() const { return 4 * receiptsKept_; }

    std::string path_;
    std::size_t receiptsKept_;
    mutable std::optional<Contents> read_;
    bool whole_ = false;  // within recordWhole: every record written whole
};

}  // namespace q2

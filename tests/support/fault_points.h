// Fault points in a server a test starts: the environment that preloads
// support/fault_points_preload.cpp into it, aimed at one of its file-system calls (a kill
// right before or after it, or its failure), or recording the calls of a life so that a test
// can walk them one by one.
#pragma once

#include <string>
#include <vector>

namespace q2::test {

// One fault point.
struct FaultPoint {
    // Narrows the count: call kinds (create, open, write, sync, rename, link, unlink, truncate,
    // times), "!text" for paths not counted, "data=text" for the writes of those bytes only,
    // other words for the paths that count (any of them); comma-separated.
    std::string only{};
    // The call to fault, counted from 1: "N", or "N+" for it and every call counted after it
    // (a disk that stays full). Empty: none, the calls are only counted.
    std::string at{};
    // kill-before, kill-after, enospc, eio, or power-cut (a kill right after the call that also
    // takes back what was not synced: each file cut to its length at its last sync, a create,
    // rename, link or removal not followed by its folder's sync undone, but what another
    // program did since); power-cut-looked: the same, the program pausing right after the call
    // (with a pause file, as at pauseAt) so that a test looks at what it left first
    std::string fault = "kill-after";
};

struct FaultPoints {
    // The folders whose files count (their paths as the server names them).
    std::vector<std::string> under{};
    // One fault point, or two, each counted on its own; the log numbers the first one's calls.
    std::vector<FaultPoint> points{};
    // A file that gets one line per call the first point counts (see countedCalls).
    std::string log{};
    // Right before each of these calls (the first point's count, comma-separated) the program
    // writes the count into `pauseFile` and waits for a byte through the pipe `pauseFile`.fifo
    // (made with the environment): a test acts meanwhile (Pause).
    std::string pauseAt{};
    std::string pauseFile{};
    // The exchange folder as a file system that can only copy (no exclusive rename, no links).
    bool copyOnly = false;
    // Where the libraries are copied for a server that runs as another account, which may not
    // enter the build tree (empty: loaded from the build tree).
    std::string libraries{};

    // NAME=value settings for ServerOptions::environment.
    std::vector<std::string> environment() const;
};

// The test's folders "prog" and "exchange" of `dir`'s path: where the server's own files are.
std::vector<std::string> serverFolders(const std::string& dir);

// The environment of a server on a copy-only file system, without fault points.
std::vector<std::string> copyOnlyEnvironment();

// One call a server made, as FaultPoints::log records it.
struct CountedCall {
    long number = 0;
    std::string kind;
    std::string path;
    std::string to;  // a rename's or a link's second path
    int result = 0;  // 0, or the errno the call answered
};
std::vector<CountedCall> countedCalls(const std::string& log);

// A call as two runs of the same life both name it: its kind and its path and second path
// from the program or exchange folder on, every number in them as '#' (the names the server
// makes of a time, a process or a counter).
std::string callShape(const CountedCall& call);

// The pause of a program started with FaultPoints::pauseAt, seen from the test.
class Pause {
public:
    explicit Pause(std::string file) : file_(std::move(file)) {}
    // The call the program waits before (0: it does not wait).
    long at() const;
    // Lets it go on.
    void resume() const;

private:
    std::string file_;
};

}  // namespace q2::test

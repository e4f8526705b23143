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
    std::string fault = "kill-after";  // kill-before, kill-after, enospc or eio
};

struct FaultPoints {
    // The folders whose files count (their paths as the server names them).
    std::vector<std::string> under{};
    // One fault point, or two, each counted on its own; the log numbers the first one's calls.
    std::vector<FaultPoint> points{};
    // A file that gets one line per call the first point counts (see countedCalls).
    std::string log{};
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

}  // namespace q2::test

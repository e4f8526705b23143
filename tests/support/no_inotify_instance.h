// For as long as it lives, every new folder watch, and every new count of a file's opens
// (support/file_opens.h), finds no inotify instance left, as on a machine where the user's
// processes have taken them all.
#pragma once

#include <cerrno>

#include "platform/folder_watch.h"

namespace q2::test {

struct NoInotifyInstance {
    NoInotifyInstance() { folderWatchErrorForTests() = EMFILE; }
    ~NoInotifyInstance() { folderWatchErrorForTests() = 0; }
    NoInotifyInstance(const NoInotifyInstance&) = delete;
    NoInotifyInstance& operator=(const NoInotifyInstance&) = delete;
};

}  // namespace q2::test

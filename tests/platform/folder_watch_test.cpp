#include "platform/folder_watch.h"

#include <poll.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace q2 {
namespace {

bool ready(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

TEST(FolderWatch, ARemovedOrRenamedFileMakesItReady) {
    test::TempDir tmp;
    tmp.write("RESULT1.RES", "VER=1.0\r\n");
    tmp.write("other.txt", "x");
    FolderWatch watch(tmp.path());
    ASSERT_GE(watch.descriptor(), 0);
    EXPECT_FALSE(ready(watch.descriptor()));

    std::filesystem::remove(tmp.file("RESULT1.RES"));
    EXPECT_TRUE(ready(watch.descriptor()));
    watch.drain();
    EXPECT_FALSE(ready(watch.descriptor()));

    std::filesystem::rename(tmp.file("other.txt"), tmp.file("elsewhere.txt"));
    EXPECT_TRUE(ready(watch.descriptor()));
}

TEST(FolderWatch, AMissingFolderGivesNoDescriptor) {
    test::TempDir tmp;
    FolderWatch watch(tmp.file("missing"));
    EXPECT_EQ(watch.descriptor(), -1);
    watch.drain();  // harmless
}

}  // namespace
}  // namespace q2

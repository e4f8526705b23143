/*
 * Pins how ReceiptFile splits bytes into lines and how its state changes over open, close and
 * release. Each test writes SCONTR1.TXT in a temporary folder and opens it through a ReceiptFile.
 * Being open and being current are separate: a failed open or a close leaves the file current, and
 * release ends both.
 */
#include "core/receipt_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/types.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

using Status = files::LockedFile::Status;

std::vector<std::string> allLines(ReceiptFile& f) {
    // Asks eof() before each read, because readLine() at the end throws; an empty file therefore
    // gives no lines, not one empty line.
    std::vector<std::string> lines;
    while (!f.eof()) lines.push_back(f.readLine());
    return lines;
}

TEST(ReceiptFile, LinesEndWithCrLfCrOrLf) {
    using Lines = std::vector<std::string>;
    const struct { std::string content; Lines lines; } cases[] = {
        {"R,A,1,2\r\nT,C\r\n", {"R,A,1,2", "T,C"}},
        {"R,A,1,2\nT,C\n", {"R,A,1,2", "T,C"}},  // written on Linux
        {"R,A\rT,C\r", {"R,A", "T,C"}},
        {"R,A\r\n\r\nT,C", {"R,A", "", "T,C"}},  // a last line without end still counts
        {"a\n\rb", {"a", "", "b"}},               // LF then CR: two ends
        {"\r\n", {""}},
        {"", {}},
        {" x \t\r\n", {" x \t"}},                 // nothing is trimmed here
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        dir.write("SCONTR1.TXT", c.content);
        ReceiptFile f;
        ASSERT_EQ(f.open(dir.file("SCONTR1.TXT")), Status::Opened);
        EXPECT_EQ(allLines(f), c.lines) << c.content;
        // The first pass stopped at the end of the file, so rewind() must clear that state as well
        // as the position.
        f.rewind();
        EXPECT_EQ(allLines(f), c.lines) << "again: " << c.content;
    }
}

TEST(ReceiptFile, ReadingPastTheEndOrWithoutAnOpenFileFails) {
    test::TempDir dir;
    dir.write("SCONTR1.TXT", "T,C");
    ReceiptFile f;
    ASSERT_EQ(f.open(dir.file("SCONTR1.TXT")), Status::Opened);
    EXPECT_EQ(f.readLine(), "T,C");
    EXPECT_TRUE(f.eof());
    try {
        f.readLine();
        FAIL();
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 62);
        EXPECT_EQ(e.description(), "Input past end of file");
    }

    f.close();
    EXPECT_TRUE(f.isCurrent());
    // The unary plus turns each lambda into a plain function pointer; without it the three types
    // differ and the list cannot be deduced.
    for (auto read : {+[](ReceiptFile& r) { r.readLine(); }, +[](ReceiptFile& r) { (void)r.eof(); },
                      +[](ReceiptFile& r) { r.rewind(); }}) {
        try {
            read(f);
            // Unlike FAIL(), this does not return, so the remaining calls are still tried.
            ADD_FAILURE();
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), errnum::BadFileNumber);
            EXPECT_EQ(e.description(), "Bad file name or number");
        }
    }
}

TEST(ReceiptFile, StaysCurrentUntilReleasedWhateverTheOpenGave) {
    test::TempDir dir;
    ReceiptFile f;
    EXPECT_FALSE(f.isCurrent());
    EXPECT_EQ(f.open(dir.file("SCONTR1.TXT")), Status::Missing);
    EXPECT_TRUE(f.isCurrent());
    EXPECT_FALSE(f.isOpen());

    dir.write("SCONTR1.TXT", "x\r\ny");
    ASSERT_EQ(f.open(dir.file("SCONTR1.TXT")), Status::Opened);
    EXPECT_EQ(f.readLine(), "x");
    // Opened again without a close: a kept position would give "y" here.
    ASSERT_EQ(f.open(dir.file("SCONTR1.TXT")), Status::Opened);  // a new open starts at the first line
    EXPECT_EQ(f.readLine(), "x");

    f.release();
    EXPECT_FALSE(f.isCurrent());
    EXPECT_FALSE(f.isOpen());
}

}  // namespace
}  // namespace q2

/*
 * Checks that readSmallRegularFile returns the bytes of a small regular file and, for each file it
 * refuses, names why. The refused ones are a file over the 64-byte limit, one that grows while
 * read, a FIFO, a symbolic link to /dev/zero, a folder and a missing path.
 */
#include "processor/untrusted/SmallRegularFile.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
using zorvek::test::TemporaryFolder;

TEST(SmallRegularFile, ReadsOnlySmallRegularFiles)
{
    TemporaryFolder folder;
    const auto small = folder.get().getChildFile("small.json");
    ASSERT_TRUE(small.replaceWithText("{\"a\":1}"));
    const auto large = folder.get().getChildFile("large.json");
    ASSERT_TRUE(large.replaceWithText(juce::String::repeatedString("x", 100)));
    const auto fifo = folder.get().getChildFile("fifo.json");
    // A named pipe has no fixed content; it must be refused by kind, with "not a regular file".
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.get().getChildFile("zero.json");
    // The link leads to a device whose reading never ends; it gets the same reason as the FIFO.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(link, true));
    // A regular file whose size reads 0 but whose content goes on: it grows while it is read.
    const auto growing = folder.get().getChildFile("growing.json");
    // Its size reads 0, yet its reason is "larger than 64 bytes", so the limit holds on the bytes
    // read, not on the size reported.
    ASSERT_TRUE(zorvek::test::makeHostileFile(
        {"growing", zorvek::test::HostileFileKind::growing, {}, ""}, growing));

    juce::String whyNot;
    EXPECT_EQ(zorvek::readSmallRegularFile(small, 64, &whyNot), std::string("{\"a\":1}"));

    struct Refused
    {
        juce::File file;
        const char* reason;
    };
    for (const auto& refused : {Refused{large, "larger than 64 bytes"},
                                Refused{growing, "larger than 64 bytes"},
                                Refused{fifo, "not a regular file"},
                                Refused{link, "not a regular file"},
                                Refused{folder.get(), "not a regular file"},
                                Refused{folder.get().getChildFile("none.json"), "missing"}})
    {
        // Cleared on each pass so a reason left from the previous file cannot satisfy the next
        // check.
        whyNot = {};
        EXPECT_FALSE(zorvek::readSmallRegularFile(refused.file, 64, &whyNot).has_value())
            << refused.file.getFileName();
        EXPECT_EQ(whyNot, juce::String(refused.reason)) << refused.file.getFileName();
    }
}
} // namespace

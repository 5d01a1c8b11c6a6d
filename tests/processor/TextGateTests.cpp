/*
 * Tests two checks applied to outside input. isCleanUtf8 is run over named byte strings, each
 * marked clean or not. readSmallRegularFile is given one small file that it must return, and
 * several it must refuse with an exact reason each: one too large, one that grows while it is
 * read, a pipe, a symbolic link to a device, a folder and a missing path.
 */
#include "processor/untrusted/TextGate.h"
#include "tests/processor/CalibrationTestFolder.h"
#include "tests/processor/HostileInputs.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
using zorvek::test::TemporaryFolder;

// A named byte string and whether isCleanUtf8 must accept it.
struct Utf8Case
{
    const char* name;
    std::string bytes;
    bool clean;
};

// Lets gtest print the row's name instead of its raw bytes, some of which are not text.
void PrintTo(const Utf8Case& row, std::ostream* os)
{
    *os << row.name;
}

class Utf8Cases : public testing::TestWithParam<Utf8Case>
{};

TEST_P(Utf8Cases, AreJudgedByTheStandard)
{
    const auto& c = GetParam();
    // Passes the length explicitly, so an embedded zero byte is part of what is judged.
    EXPECT_EQ(zorvek::isCleanUtf8(c.bytes.data(), c.bytes.size()), c.clean);
}

// The zero-byte row builds its string with an explicit length because the char-pointer constructor
// stops at the zero. The last row splits its literal because a hex escape takes every following
// hex digit, so written together the two letters would join the escape.
INSTANTIATE_TEST_SUITE_P(TextGate,
                         Utf8Cases,
                         testing::Values(Utf8Case{"empty", "", true},
                                         Utf8Case{"ascii", "<a b=\"1\"/>", true},
                                         Utf8Case{"twoThreeFourByteForms",
                                                  "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8",
                                                  true},
                                         Utf8Case{"highestCodePoint", "\xf4\x8f\xbf\xbf", true},
                                         Utf8Case{"zeroByte", std::string("a\0b", 3), false},
                                         Utf8Case{"runOfFF", "\xff\xff\xff", false},
                                         Utf8Case{"strayContinuation", "a\x80", false},
                                         Utf8Case{"overlongSlash", "\xc0\xaf", false},
                                         Utf8Case{"overlongThreeByte", "\xe0\x80\xaf", false},
                                         Utf8Case{"surrogate", "\xed\xa0\x80", false},
                                         Utf8Case{"aboveUnicode", "\xf4\x90\x80\x80", false},
                                         Utf8Case{"truncatedAtEnd", "ok\xe2\x82", false},
                                         Utf8Case{"leadThenAscii",
                                                  "\xe2"
                                                  "ab",
                                                  false}),
                         zorvek::test::rowName);

TEST(TextGate, ReadsOnlySmallRegularFiles)
{
    TemporaryFolder folder;
    const auto small = folder.get().getChildFile("small.json");
    ASSERT_TRUE(small.replaceWithText("{\"a\":1}"));
    const auto large = folder.get().getChildFile("large.json");
    // 100 bytes, over the 64-byte limit used below.
    ASSERT_TRUE(large.replaceWithText(juce::String::repeatedString("x", 100)));
    const auto fifo = folder.get().getChildFile("fifo.json");
    // A named pipe: it has a file name but is not a regular file, and mkfifo returns 0 on success.
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.get().getChildFile("zero.json");
    // A link whose target is a device, which must be refused as not a regular file.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(link, true));
    // A regular file whose size reads 0 but whose content goes on: it grows while it is read.
    const auto growing = folder.get().getChildFile("growing.json");
    ASSERT_TRUE(zorvek::test::makeHostileFile(
        {"growing", zorvek::test::HostileFileKind::growing, {}, ""}, growing));

    juce::String whyNot;
    // Within the limit, the whole content comes back unchanged.
    EXPECT_EQ(zorvek::readSmallRegularFile(small, 64, &whyNot), std::string("{\"a\":1}"));

    struct Refused
    {
        juce::File file;
        const char* reason;
    };
    // The growing file reports size 0 yet is refused as too large, so the limit must apply to the
    // bytes actually read.
    for (const auto& refused : {Refused{large, "larger than 64 bytes"},
                                Refused{growing, "larger than 64 bytes"},
                                Refused{fifo, "not a regular file"},
                                Refused{link, "not a regular file"},
                                Refused{folder.get(), "not a regular file"},
                                Refused{folder.get().getChildFile("none.json"), "missing"}})
    {
        // Cleared each time, so a reason left over from the previous file can't satisfy the check.
        whyNot = {};
        EXPECT_FALSE(zorvek::readSmallRegularFile(refused.file, 64, &whyNot).has_value())
            << refused.file.getFileName();
        // The reason must match exactly, which also tells the size refusal apart from the type and
        // missing-file refusals.
        EXPECT_EQ(whyNot, juce::String(refused.reason)) << refused.file.getFileName();
    }
}
} // namespace

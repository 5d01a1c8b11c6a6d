#include "processor/untrusted/TextGate.h"
#include "tests/processor/CalibrationTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace
{
using zorvek::TextLimits;
using zorvek::TextSyntax;
using zorvek::test::TemporaryFolder;

std::string repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct Utf8Case
{
    const char* name;
    std::string bytes;
    bool clean;
};

class Utf8Cases : public testing::TestWithParam<Utf8Case>
{};

TEST_P(Utf8Cases, AreJudgedByTheStandard)
{
    const auto& c = GetParam();
    EXPECT_EQ(zorvek::isCleanUtf8(c.bytes.data(), c.bytes.size()), c.clean);
}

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
                         [](const auto& row) { return std::string(row.param.name); });

struct NestingCase
{
    const char* name;
    TextSyntax syntax;
    std::string text;
    bool withinFour;
};

class NestingCases : public testing::TestWithParam<NestingCase>
{};

TEST_P(NestingCases, CountOnlyRealStructure)
{
    const auto& c = GetParam();
    EXPECT_EQ(zorvek::jsonNestingWithin(c.text.data(), c.text.size(), 4), c.withinFour);
}

INSTANTIATE_TEST_SUITE_P(
    TextGate,
    NestingCases,
    testing::Values(
        NestingCase{"jsonFourDeep", TextSyntax::json, R"({"a":[[{"b":1}]]})", true},
        NestingCase{"jsonFiveDeep", TextSyntax::json, R"({"a":[[[{"b":1}]]]})", false},
        NestingCase{
            "jsonBracketsInStrings", TextSyntax::json, R"({"a":"[[[[[[", "b":"\"[[[[["})", true},
        NestingCase{"jsonOpenRun", TextSyntax::json, repeated("[", 100000), false},
        NestingCase{"jsonSiblingsDoNotAdd", TextSyntax::json, repeated("[[[1]]],", 1000), true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TextGate, NamesTheFirstReasonToRefuse)
{
    const TextLimits limits{16, 2};
    const std::string deep = "[[[1]]]";
    const std::string bad = "{\"a\":\"\xff\"}";
    EXPECT_FALSE(zorvek::refuseOutsideText("[[1]]", 5, TextSyntax::json, limits).has_value());
    EXPECT_EQ(zorvek::refuseOutsideText(deep.data(), deep.size(), TextSyntax::json, limits),
              juce::String("nested deeper than 2 levels"));
    EXPECT_EQ(zorvek::refuseOutsideText(bad.data(), bad.size(), TextSyntax::json, limits),
              juce::String("not valid UTF-8"));
    EXPECT_EQ(zorvek::refuseOutsideText(bad.data(), 17, TextSyntax::json, limits),
              juce::String("larger than 16 bytes"));
}

// Markup that JUCE's JSON parser mishandles: a nineteenth integer digit or a tenth exponent digit
// may overflow.
struct MarkupCase
{
    const char* name;
    TextSyntax syntax;
    std::string text;
    const char* reason; ///< empty when the text passes
};

class MarkupCases : public testing::TestWithParam<MarkupCase>
{};

TEST_P(MarkupCases, AreRefusedWithTheirReason)
{
    const auto& c = GetParam();
    const auto reason = zorvek::refuseOutsideText(c.text.data(), c.text.size(), c.syntax, {256, 8});
    EXPECT_EQ(reason.value_or(juce::String()), juce::String(c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    TextGate,
    MarkupCases,
    testing::Values(
        MarkupCase{"jsonEighteenDigits", TextSyntax::json, R"({"a": -123456789012345678.5})", ""},
        MarkupCase{"jsonNineteenDigits",
                   TextSyntax::json,
                   R"({"a": 1234567890123456789})",
                   "holds an overlong number"},
        MarkupCase{"jsonLongDigitsInStrings",
                   TextSyntax::json,
                   R"({"a": "12345678901234567890", "b": "\"1234567890123456789"})",
                   ""},
        MarkupCase{"jsonExponentOfNineDigits", TextSyntax::json, "[1.5e-123456789]", ""},
        MarkupCase{"jsonExponentOfTenDigits",
                   TextSyntax::json,
                   "[1.5E+1234567890]",
                   "holds an overlong number"},
        MarkupCase{"jsonDocumentTypeIsText", TextSyntax::json, R"(["<!DOCTYPE a>"])", ""},
        MarkupCase{"jsonSignsOfNumbers", TextSyntax::json, R"([-1, -0.5e-7, "-", "a-b"])", ""},
        MarkupCase{"jsonSignBeforeAString",
                   TextSyntax::json,
                   R"({"version": -"0000000000000000006148914363333"})",
                   "holds a sign without a number"},
        MarkupCase{
            "jsonSignBeforeABlank", TextSyntax::json, "[- 1]", "holds a sign without a number"},
        MarkupCase{"jsonSignAtTheEnd", TextSyntax::json, "[1,-", "holds a sign without a number"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TextGate, ReadsOnlySmallRegularFiles)
{
    TemporaryFolder folder;
    const auto small = folder.get().getChildFile("small.json");
    ASSERT_TRUE(small.replaceWithText("{\"a\":1}"));
    const auto large = folder.get().getChildFile("large.json");
    ASSERT_TRUE(large.replaceWithText(juce::String::repeatedString("x", 100)));
    const auto fifo = folder.get().getChildFile("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.get().getChildFile("zero.json");
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(link, true));

    juce::String whyNot;
    EXPECT_EQ(zorvek::readSmallRegularFile(small, 64, &whyNot), std::string("{\"a\":1}"));

    struct Refused
    {
        juce::File file;
        const char* reason;
    };
    for (const auto& refused : {Refused{large, "larger than 64 bytes"},
                                Refused{fifo, "not a regular file"},
                                Refused{link, "not a regular file"},
                                Refused{folder.get(), "not a regular file"},
                                Refused{folder.get().getChildFile("none.json"), "missing"}})
    {
        whyNot = {};
        EXPECT_FALSE(zorvek::readSmallRegularFile(refused.file, 64, &whyNot).has_value())
            << refused.file.getFileName();
        EXPECT_EQ(whyNot, juce::String(refused.reason)) << refused.file.getFileName();
    }
}
} // namespace

#include "processor/untrusted/TextGate.h"
#include "tests/processor/CalibrationTestFolder.h"
#include "tests/processor/HostileInputs.h"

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
    const bool within = zorvek::xmlNestingWithin(c.text.data(), c.text.size(), 4);
    EXPECT_EQ(within, c.withinFour);
}

INSTANTIATE_TEST_SUITE_P(
    TextGate,
    NestingCases,
    testing::Values(
        NestingCase{
            "xmlState",
            TextSyntax::xml,
            R"(<?xml version="1.0" encoding="UTF-8"?><P x="1"><PARAM id="rate" value="5"/></P>)",
            true},
        NestingCase{"xmlFiveDeep", TextSyntax::xml, "<a><b><c><d><e/></d></c></b></a>", true},
        NestingCase{"xmlFiveOpen", TextSyntax::xml, "<a><b><c><d><e></e></d></c></b></a>", false},
        NestingCase{
            "xmlTagsInsideAttributes", TextSyntax::xml, R"(<a v="<b><c><d><e><f>"/>)", true},
        NestingCase{"xmlTagsInsideComments", TextSyntax::xml, "<a><!-- <b><c><d><e> --></a>", true},
        NestingCase{"xmlTagsInsideCdata", TextSyntax::xml, "<a><![CDATA[<b><c><d><e>]]></a>", true},
        NestingCase{"xmlDeepRun", TextSyntax::xml, repeated("<a>", 40000), false},
        NestingCase{"xmlUnterminatedTag", TextSyntax::xml, "<a><b attr=\">", false},
        NestingCase{"xmlUnterminatedComment", TextSyntax::xml, "<a><!-- ", false},
        NestingCase{"xmlStrayClose", TextSyntax::xml, "</a><a></a>", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TextGate, NamesTheFirstReasonToRefuse)
{
    const TextLimits limits{24, 2};
    const std::string deep = "<a><b><c></c></b></a>";
    const std::string bad = "<a b=\"\xff\"/>";
    const std::string large = deep + "    ";
    EXPECT_FALSE(zorvek::refuseOutsideText("<a><b/></a>", 11, TextSyntax::xml, limits).has_value());
    EXPECT_EQ(zorvek::refuseOutsideText(deep.data(), deep.size(), TextSyntax::xml, limits),
              juce::String("nested deeper than 2 levels"));
    EXPECT_EQ(zorvek::refuseOutsideText(bad.data(), bad.size(), TextSyntax::xml, limits),
              juce::String("not valid UTF-8"));
    EXPECT_EQ(zorvek::refuseOutsideText(large.data(), large.size(), TextSyntax::xml, limits),
              juce::String("larger than 24 bytes"));
}

// Markup that JUCE's XML parser mishandles: a document type's entities are expanded recursively,
// a processing instruction inside an element loops forever, and a character reference to no
// character turns into bytes that are not UTF-8.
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
    testing::Values(MarkupCase{"xmlDeclarationAtTheStart",
                               TextSyntax::xml,
                               R"(<?xml version="1.0" encoding="UTF-8"?> <a x="1"/>)",
                               ""},
                    MarkupCase{"xmlDocumentType",
                               TextSyntax::xml,
                               R"(<!DOCTYPE a [<!ENTITY e "&e;">]><a x="&e;"/>)",
                               "declares a document type"},
                    MarkupCase{"xmlInstructionInsideAnElement",
                               TextSyntax::xml,
                               "<a><?x?>text</a>",
                               "holds a processing instruction past its start"},
                    MarkupCase{"xmlSecondDeclaration",
                               TextSyntax::xml,
                               R"(<?xml version="1.0"?><a/><?xml version="1.0"?>)",
                               "holds a processing instruction past its start"},
                    MarkupCase{"xmlCharacterReferences",
                               TextSyntax::xml,
                               R"(<a x="&#65;&#x10FFFF;&#1114111;&#;"/>)",
                               ""},
                    MarkupCase{"xmlReferenceBeyondUnicode",
                               TextSyntax::xml,
                               R"(<a x="&#x110000;"/>)",
                               "holds an invalid character reference"},
                    MarkupCase{"xmlSurrogateReference",
                               TextSyntax::xml,
                               R"(<a x="&#55296;"/>)",
                               "holds an invalid character reference"},
                    MarkupCase{"xmlOverlongReference",
                               TextSyntax::xml,
                               R"(<a x="&#00000065;"/>)",
                               "holds an invalid character reference"},
                    MarkupCase{"xmlZeroReference",
                               TextSyntax::xml,
                               R"(<a x="&#x0;"/>)",
                               "holds an invalid character reference"}),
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
    // A regular file whose size reads 0 but whose content goes on: it grows while it is read.
    const auto growing = folder.get().getChildFile("growing.json");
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
        whyNot = {};
        EXPECT_FALSE(zorvek::readSmallRegularFile(refused.file, 64, &whyNot).has_value())
            << refused.file.getFileName();
        EXPECT_EQ(whyNot, juce::String(refused.reason)) << refused.file.getFileName();
    }
}
} // namespace

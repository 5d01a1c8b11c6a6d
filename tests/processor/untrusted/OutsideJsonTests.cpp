// The bounded JSON reader on its own: the values it builds and the reasons it gives. The grammar's
// tricks are held, per input, by the tables of the calibration file, preset and update answer
// tests.

#include "processor/untrusted/OutsideJson.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using zorvek::JsonLimits;
using zorvek::readOutsideJson;
using zorvek::test::repeatedText;

constexpr JsonLimits smallLimits{256, 3, 16};

struct ReadCase
{
    const char* name;
    std::string text;
    /** juce::JSON's one-line form of the value read, or the reason it is refused. */
    const char* expected;
    bool refused;
};

void PrintTo(const ReadCase& row, std::ostream* os)
{
    *os << row.name;
}

class ReadCases : public testing::TestWithParam<ReadCase>
{};

TEST_P(ReadCases, BuildTheValueOrNameTheReason)
{
    const auto& c = GetParam();
    juce::String whyNot;
    const auto value = readOutsideJson(c.text.data(), c.text.size(), smallLimits, whyNot);
    ASSERT_EQ(value.has_value(), !c.refused) << whyNot;
    if (c.refused)
        EXPECT_EQ(whyNot, juce::String::fromUTF8(c.expected));
    else
        EXPECT_EQ(juce::JSON::toString(*value, true), juce::String::fromUTF8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    OutsideJson,
    ReadCases,
    testing::Values(
        ReadCase{"scalarsAndNesting",
                 R"( {"a": [1, -2.5, true, false, null, "x"], "b": {"c": {}}} )",
                 R"({"a": [1, -2.5, true, false, null, "x"], "b": {"c": {}}})",
                 false},
        ReadCase{"escapes",
                 R"(["\"\\\/\b\f\n\r\t\u00e9\ud83c\udfb8"])",
                 "[\"\\\"\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83c\\udfb8\"]",
                 false},
        ReadCase{"topLevelScalar", "42", "42", false},
        ReadCase{"integersByWidth",
                 "[2147483647, 2147483648, -9223372036854775808, 18446744073709551615]",
                 "[2147483647, 2147483648, -9223372036854775808, 1.844674407370955e19]",
                 false},
        ReadCase{"lastOfTwoNamesCounts", R"({"a": 1, "a": 2})", R"({"a": 2})", false},
        ReadCase{"byteOrderMark", "\xef\xbb\xbf[1]", "[1]", false},
        ReadCase{"atTheDepthLimit", "[[[1]]]", "[[[1]]]", false},
        ReadCase{"pastTheDepthLimit", "[[[[1]]]]", "nested deeper than 3 levels", true},
        ReadCase{"objectsPastTheDepthLimit",
                 R"({"a": {"b": {"c": {}}}})",
                 "nested deeper than 3 levels",
                 true},
        ReadCase{"atTheStringLimit", R"(["1234567890123456"])", R"(["1234567890123456"])", false},
        ReadCase{"pastTheStringLimit",
                 R"(["12345678901234567"])",
                 "holds a string longer than 16 bytes",
                 true},
        ReadCase{"escapesCountAsWhatTheyRead",
                 R"(["\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"])",
                 "[\"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\"]",
                 false},
        ReadCase{"namePastTheStringLimit",
                 R"({"12345678901234567": 1})",
                 "holds a string longer than 16 bytes",
                 true},
        ReadCase{"zeroCharacter", R"(["a\u0000"])", "holds a zero character", true},
        ReadCase{"emptyName", R"({"": 1})", "holds an empty member name", true},
        ReadCase{"numberBeyondDouble", "[-2e308]", "holds a number beyond a double's range", true},
        // The reason tells where and what, without the text: here the quote that opens 'secret'.
        ReadCase{"syntaxError",
                 "[1, 'secret']",
                 "not JSON (byte 5: syntax error while parsing value - invalid literal)",
                 true},
        ReadCase{"endsTooSoon",
                 "[1, ",
                 "not JSON (byte 5: syntax error while parsing value - unexpected end of input; "
                 "expected '[', '{', or a literal)",
                 true},
        ReadCase{"tooLarge", std::string(257, ' '), "larger than 256 bytes", true}),
    zorvek::test::rowName);

// Text far past any limit of the product's inputs takes no stack and no more than one pass: the
// deep is refused at the depth limit, the wide read whole.
TEST(OutsideJson, MegabytesOfDeepOrWideText)
{
    constexpr std::size_t megabyte = 1 << 20;
    const JsonLimits limits{megabyte, 32, megabyte};
    struct Text
    {
        std::string text;
        bool read;
    };
    for (const auto& [text, read] :
         {Text{repeatedText("[", megabyte), false},
          Text{repeatedText(R"({"a":)", megabyte / 5), false},
          Text{std::string("[").append(repeatedText("0,", megabyte / 2 - 2)).append("0]"), true},
          Text{std::string("[\"").append(megabyte - 4, 'x').append("\"]"), true}})
    {
        juce::String whyNot;
        EXPECT_EQ(readOutsideJson(text.data(), text.size(), limits, whyNot).has_value(), read)
            << text.substr(0, 8);
        EXPECT_EQ(whyNot, read ? juce::String() : juce::String("nested deeper than 32 levels"));
    }
}
} // namespace

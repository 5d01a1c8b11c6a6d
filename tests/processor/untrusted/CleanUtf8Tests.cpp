/*
 * Gives isCleanUtf8 byte strings together with their length, so a zero byte inside a string is
 * still seen, and compares each verdict with the row. Well-formed text up to the highest code
 * point passes. Zero bytes, bytes that never occur in UTF-8, stray or missing continuation bytes,
 * overlong forms, surrogates and values above the Unicode range are all rejected.
 */
#include "processor/untrusted/CleanUtf8.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Utf8Case
{
    const char* name;
    // A std::string rather than const char*, so rows such as zeroByte keep the bytes after the
    // zero.
    std::string bytes;
    bool clean;
};

void PrintTo(const Utf8Case& row, std::ostream* os)
{
    *os << row.name;
}

class Utf8Cases : public testing::TestWithParam<Utf8Case>
{};

TEST_P(Utf8Cases, AreJudgedByTheStandard)
{
    const auto& c = GetParam();
    EXPECT_EQ(zorvek::isCleanUtf8(c.bytes.data(), c.bytes.size()), c.clean);
}

// truncatedAtEnd and leadThenAscii both start a sequence that is never completed, one by the end
// of input and the other by plain ASCII. Splitting "\xe2" from "ab" keeps the compiler from
// reading the letters as more hex digits of the escape.
INSTANTIATE_TEST_SUITE_P(CleanUtf8,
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
} // namespace

/*
 * Checks how readNumber reads text as a double and how numberOf turns a juce::var into one. Each
 * table row gives a text and either the double it must read or nothing when it must be refused.
 * The plain test covers each kind of var numberOf is given.
 */
#include "processor/untrusted/NumberText.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace
{
struct NumberCase
{
    const char* name;
    const char* text;
    // Empty when readNumber must refuse the text, as for text with no digits or an exponent too
    // large.
    std::optional<double> number;
};

void PrintTo(const NumberCase& row, std::ostream* os)
{
    *os << row.name;
}

class NumberCases : public testing::TestWithParam<NumberCase>
{};

// As juce::String::getDoubleValue reads text, where that is defined.
TEST_P(NumberCases, ReadLikeJuceWithoutItsOverflow)
{
    const auto& c = GetParam();
    const auto number = zorvek::readNumber(juce::String::fromUTF8(c.text));
    // Presence must match before any value is compared; a refused row ends right after.
    ASSERT_EQ(number.has_value(), c.number.has_value());
    if (!number)
        return;
    // NaN never equals itself, so EXPECT_EQ would fail the "nan" row even on a correct read; both
    // sides are tested with isnan instead.
    if (std::isnan(*c.number))
    {
        EXPECT_TRUE(std::isnan(*number));
    }
    else
    {
        EXPECT_EQ(*number, *c.number);
    }
}

constexpr auto infinity = std::numeric_limits<double>::infinity();

// Text after the number is ignored ("1.5abc" reads 1.5), while an exponent past int's range is
// refused rather than read.
INSTANTIATE_TEST_SUITE_P(
    NumberText,
    NumberCases,
    testing::Values(NumberCase{"written", "12.20000076293945", 12.20000076293945},
                    NumberCase{"blanksAndPlus", " \t+5", 5.0},
                    NumberCase{"negative", "-3.5", -3.5},
                    NumberCase{"fractionOnly", ".25", 0.25},
                    NumberCase{"trailingText", "1.5abc", 1.5},
                    NumberCase{"exponent", "2e3", 2000.0},
                    NumberCase{"nan", "nan", std::numeric_limits<double>::quiet_NaN()},
                    NumberCase{"negativeInfinity", "-inf", -infinity},
                    NumberCase{"exponentBeyondInt", "1e99999999999", std::nullopt},
                    NumberCase{"noNumber", "abc", std::nullopt},
                    NumberCase{"empty", "", std::nullopt}),
    zorvek::test::rowName);

TEST(NumberText, ValuesConvertAsJuceVarDoes)
{
    EXPECT_EQ(zorvek::numberOf(juce::var(2)), 2.0);
    EXPECT_EQ(zorvek::numberOf(juce::var(true)), 1.0);
    EXPECT_EQ(zorvek::numberOf(juce::var("12.5")), 12.5);
    EXPECT_EQ(zorvek::numberOf(juce::var("fast")), 0.0);
    // A text whose number readNumber refuses gives 0.0, the same as text with no number at all
    // such as "fast".
    EXPECT_EQ(zorvek::numberOf(juce::var("1e99999999999")), 0.0);
    EXPECT_EQ(zorvek::numberOf(juce::var()), 0.0);
}
} // namespace

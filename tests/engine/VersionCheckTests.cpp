/*
 * Checks how check_model_version classifies version strings and how parse_version splits them and
 * reports errors. Each table row pairs one version with one of four outcomes. The test captures
 * stderr around the check, records any std::out_of_range apart from std::runtime_error, then
 * compares thrown text and printed text against what the outcome requires. Two further tests pin
 * parse_version's stoi-like leniency and the exception type and message for each kind of bad
 * string.
 */
#include "model_engine/factory/VersionCheck.h"
#include "tests/support/RowName.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zorvek::test::thrownMessage;

// Silent and Warns are accepted without throwing, with Warns printing one line. Unsupported throws
// runtime_error, and OutOfRange throws std::out_of_range.
enum class Outcome
{
    Silent,
    Warns,
    Unsupported,
    OutOfRange
};

struct VersionRow
{
    const char* version;
    Outcome outcome;
};

// Quotes the version in failure output, so the empty and trailing-space rows stay visible.
void PrintTo(const VersionRow& row, std::ostream* os)
{
    *os << '"' << row.version << '"';
}

class VersionTable : public testing::TestWithParam<VersionRow>
{};

TEST_P(VersionTable, GivesTheExpectedOutcomeAndMessage)
{
    const auto [version, outcome] = GetParam();
    CaptureStderr();
    std::string thrown;
    bool outOfRange = false;
    try
    {
        neural::check_model_version(version);
    }
    catch (const std::out_of_range& error)
    {
        // std::out_of_range is not a runtime_error, so this flag is the only way to tell the two
        // outcomes apart.
        outOfRange = true;
        thrown = error.what();
    }
    catch (const std::runtime_error& error)
    {
        thrown = error.what();
    }
    const std::string printed = GetCapturedStderr();

    switch (outcome)
    {
    case Outcome::Silent:
        EXPECT_EQ(thrown, "");
        EXPECT_EQ(printed, "");
        break;
    case Outcome::Warns:
        EXPECT_EQ(thrown, "");
        EXPECT_EQ(printed,
                  std::string("Model config is a partially-supported version ") + version
                      + ". Continuing with partial support.\n");
        break;
    case Outcome::Unsupported:
        // An unsupported version must come as runtime_error; an empty thrown text also fails the
        // message check below.
        EXPECT_FALSE(outOfRange);
        EXPECT_EQ(thrown, std::string("Model config is an unsupported version ") + version + ".");
        EXPECT_EQ(printed, "");
        break;
    case Outcome::OutOfRange:
        EXPECT_TRUE(outOfRange);
        EXPECT_EQ(thrown, std::string("Version string out of range: ") + version);
        // Stderr is not checked for this outcome.
        break;
    }
}

// 0.5.0 through 0.7.0 are silent and 0.7.1 through 0.7.99 warn. Below 0.5.0, 0.8.0 and above, and
// malformed text (two components, four components, a prefix, a trailing space, a negative part)
// are all unsupported. A patch too large for int surfaces as std::out_of_range.
INSTANTIATE_TEST_SUITE_P(Versions,
                         VersionTable,
                         testing::Values(VersionRow{"0.5.0", Outcome::Silent},
                                         VersionRow{"0.5.4", Outcome::Silent},
                                         VersionRow{"0.6.9", Outcome::Silent},
                                         VersionRow{"0.7.0", Outcome::Silent},
                                         VersionRow{"0.7.1", Outcome::Warns},
                                         VersionRow{"0.7.3", Outcome::Warns},
                                         VersionRow{"0.7.99", Outcome::Warns},
                                         VersionRow{"0.8.0", Outcome::Unsupported},
                                         VersionRow{"1.0.0", Outcome::Unsupported},
                                         VersionRow{"1.7.0", Outcome::Unsupported},
                                         VersionRow{"0.4.9", Outcome::Unsupported},
                                         VersionRow{"0.5", Outcome::Unsupported},
                                         VersionRow{"", Outcome::Unsupported},
                                         VersionRow{"0.5.0 ", Outcome::Unsupported},
                                         VersionRow{"v0.5.0", Outcome::Unsupported},
                                         VersionRow{"0.5.0.1", Outcome::Unsupported},
                                         VersionRow{"0.-5.0", Outcome::Unsupported},
                                         VersionRow{"0.5.99999999999", Outcome::OutOfRange}),
                         [](const auto& rowInfo) {
                             // Turns each version text into a valid test name.
                             return zorvek::test::textName(rowInfo.param.version);
                         });

TEST(ParseVersion, SplitsAndConvertsLikeStoi)
{
    const auto v = neural::parse_version("0.12.7");
    EXPECT_EQ(v.major, 0);
    EXPECT_EQ(v.minor, 12);
    EXPECT_EQ(v.patch, 7);
    // The conversion accepts leading white space and trailing text after the digits.
    const auto loose = neural::parse_version(" 1.2x.3 beta");
    EXPECT_EQ(loose.minor, 2);
    EXPECT_EQ(loose.patch, 3);
}

/** What the Error that parse_version raises for text says. */
template <typename Error>
std::string parse_version_error(const std::string& text)
{
    return thrownMessage<Error>([&] { neural::parse_version(text); });
}

TEST(ParseVersion, ReportsEachFaultWithItsOwnTypeAndText)
{
    // Non-numeric or missing components throw invalid_argument, negatives get their own
    // invalid_argument text, and overflow throws std::out_of_range.
    EXPECT_EQ(parse_version_error<std::invalid_argument>("a.1.2"), "Invalid version string: a.1.2");
    EXPECT_EQ(parse_version_error<std::invalid_argument>("1.2"), "Invalid version string: 1.2");
    EXPECT_EQ(parse_version_error<std::invalid_argument>("0.-1.2"),
              "Negative version component: 0.-1.2");
    EXPECT_EQ(parse_version_error<std::out_of_range>("0.1.99999999999"),
              "Version string out of range: 0.1.99999999999");
}
} // namespace

/*
 * Tests parseCalibrationEntry, which turns one JSON row of the calibration table into a
 * CalibrationEntry. The level table checks which key supplies the instrument level when several
 * are present or null, and that a mic level is kept on its own. Two plain tests check the text
 * fields, the preamp flag given as the second argument, and the defaults for missing keys. The
 * reject table requires wrong JSON types to escape as the JSON library's type_error instead of
 * being coerced.
 */
#include "processor/calibration/CalibrationEntry.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using zorvek::CalibrationEntry;
using zorvek::parseCalibrationEntry;

// The levels are optional, so one row states both the expected value and whether the matching
// has-flag is set.
struct LevelCase
{
    const char* name;
    const char* row;
    std::optional<double> instrument; // nullopt: no instrument level
    std::optional<double> mic;        // nullopt: no mic level
};

// Makes gtest print a row by its label instead of as raw bytes.
void PrintTo(const LevelCase& row, std::ostream* os)
{
    *os << row.name;
}

class CalibrationEntryLevels : public testing::TestWithParam<LevelCase>
{};

TEST_P(CalibrationEntryLevels, PicksTheFirstKnownLevel)
{
    const auto& c = GetParam();
    // The preamp flag is false here; the flag itself is tested separately below.
    const auto entry = parseCalibrationEntry(nlohmann::json::parse(c.row), false);

    EXPECT_EQ(entry.hasInstrumentLevel, c.instrument.has_value());
    // An absent level must read as 0, so value_or(0.0) covers both cases in one comparison.
    EXPECT_DOUBLE_EQ(entry.instrumentDbu, c.instrument.value_or(0.0));
    EXPECT_EQ(entry.hasMicLevel, c.mic.has_value());
    EXPECT_DOUBLE_EQ(entry.micDbu, c.mic.value_or(0.0));
}

INSTANTIATE_TEST_SUITE_P(
    Rows,
    CalibrationEntryLevels,
    testing::Values(
        LevelCase{"di", R"({"di_dbu": 12.5})", 12.5, std::nullopt},
        LevelCase{"integerLevel", R"({"di_dbu": 24})", 24.0, std::nullopt},
        LevelCase{"diBeatsTheOthers",
                  R"({"di_dbu": 1, "max_input_dbu": 2, "hiz_dbu": 3, "hiz_dbv": 4})",
                  1.0,
                  std::nullopt},
        LevelCase{"nullDiFallsToMaxInput",
                  R"({"di_dbu": null, "max_input_dbu": 10})",
                  10.0,
                  std::nullopt},
        LevelCase{"hizDbu", R"({"di_dbu": null, "hiz_dbu": -2.5})", -2.5, std::nullopt},
        LevelCase{
            "dbvConverted", R"({"di_dbu": null, "hiz_dbv": 9.0, "mic_dbu": 6.0})", 11.218, 6.0},
        LevelCase{"nullEverywhere",
                  R"({"di_dbu": null, "max_input_dbu": null, "hiz_dbv": null})",
                  std::nullopt,
                  std::nullopt},
        LevelCase{"micOnly", R"({"di_dbu": null, "mic_dbu": -4.0})", std::nullopt, -4.0},
        LevelCase{"nullMic", R"({"di_dbu": 8.7, "mic_dbu": null})", 8.7, std::nullopt},
        LevelCase{"empty", R"({})", std::nullopt, std::nullopt}),
    zorvek::test::rowName);

TEST(CalibrationEntry, ReadsNamesFlagsAndProvenance)
{
    // The second argument true marks the row as a preamp. The unknown "type" key must be ignored
    // rather than rejected.
    const auto entry = parseCalibrationEntry(nlohmann::json::parse(R"({
        "brand": "Steinberg", "model": "UR22C", "generation": "all", "di_dbu": null,
        "hiz_dbv": 9.0, "mic_dbu": 6.0, "approximate": true, "confidence": "medium",
        "source": "sheet", "type": "ignored"})"),
                                             true);
    EXPECT_EQ(entry.brand, "Steinberg");
    EXPECT_EQ(entry.model, "UR22C");
    EXPECT_EQ(entry.generation, "all");
    EXPECT_TRUE(entry.isPreamp);
    EXPECT_TRUE(entry.approximate);
    EXPECT_EQ(entry.confidence, "medium");
    EXPECT_EQ(entry.source, "sheet");
}

TEST(CalibrationEntry, MissingTextsAreEmptyAndApproximateDefaultsToFalse)
{
    // A non-ASCII model checks that text is decoded as UTF-8.
    const auto entry =
        parseCalibrationEntry(nlohmann::json::parse(R"({"model": "Ünïcode"})"), false);
    EXPECT_TRUE(entry.brand.isEmpty());
    EXPECT_EQ(entry.model, juce::String::fromUTF8("Ünïcode"));
    EXPECT_TRUE(entry.generation.isEmpty());
    EXPECT_FALSE(entry.isPreamp);
    EXPECT_FALSE(entry.approximate);
    EXPECT_TRUE(entry.confidence.isEmpty());
    EXPECT_TRUE(entry.source.isEmpty());
}

struct BadRow
{
    const char* name;
    const char* row;
};

void PrintTo(const BadRow& row, std::ostream* os)
{
    *os << row.name;
}

class CalibrationEntryRejects : public testing::TestWithParam<BadRow>
{};

// Each row has a field of the wrong JSON type, or is not an object at all. Neither the string
// "12.5" nor true may pass as a level, and 1 may not pass as true.
TEST_P(CalibrationEntryRejects, WrongTypesWithTheLibrarysTypeError)
{
    const auto row = nlohmann::json::parse(GetParam().row);
    EXPECT_THROW(parseCalibrationEntry(row, false), nlohmann::json::type_error);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         CalibrationEntryRejects,
                         testing::Values(BadRow{"numberBrand", R"({"brand": 3})"},
                                         BadRow{"nullModel", R"({"model": null})"},
                                         BadRow{"arrayGeneration", R"({"generation": []})"},
                                         BadRow{"numberSource", R"({"source": 1})"},
                                         BadRow{"stringApproximate", R"({"approximate": "yes"})"},
                                         BadRow{"numberApproximate", R"({"approximate": 1})"},
                                         BadRow{"stringLevel", R"({"di_dbu": "12.5"})"},
                                         BadRow{"booleanLevel", R"({"di_dbu": true})"},
                                         BadRow{"objectMic", R"({"di_dbu": 1, "mic_dbu": {}})"},
                                         BadRow{"stringDbv", R"({"di_dbu": null, "hiz_dbv": "9"})"},
                                         BadRow{"arrayRow", R"([1, 2])"},
                                         BadRow{"numberRow", R"(7)"},
                                         BadRow{"nullRow", R"(null)"}),
                         zorvek::test::rowName);
} // namespace

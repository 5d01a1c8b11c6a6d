/*
 * Tests reading, formatting and writing the calibration settings file, which holds a source index,
 * a level in dBu and a device name. The contents table writes raw bytes to a temporary file. It
 * checks that readCalibrationFile returns settings, coercing and clamping fields, or nothing when
 * the text is not a usable JSON object. UTF-8 and UTF-16 with a byte-order mark are both covered.
 * The other tests check that formatCalibrationFile writes one line in member order and that
 * writeCalibrationFile round-trips float levels and any device name. They also check where the
 * default file lives, using a temporary home folder.
 */
#include "processor/calibration/CalibrationFile.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{
using zorvek::CalibrationSettings;
using zorvek::readCalibrationFile;
using zorvek::test::ScopedTemporaryHome;
using zorvek::test::TemporaryFolder;

struct FileCase
{
    // content is a std::string because UTF-16 text of ASCII characters contains zero bytes, which
    // a C string would cut short. An empty expected means the file must read as nothing.
    const char* name;
    std::string content;
    std::optional<CalibrationSettings> expected;
};

void PrintTo(const FileCase& row, std::ostream* os)
{
    *os << row.name;
}

/** The text in UTF-16 after a byte-order mark, little- or big-endian. */
std::string utf16(const std::u16string& text, bool bigEndian)
{
    // The mark goes first in the chosen byte order. Each 16-bit unit is then split into its two
    // bytes, so é (0x00E9) becomes E9 00 little-endian and 00 E9 big-endian. Characters beyond
    // U+FFFF already arrive as two surrogate units, so no pairing is done here.
    std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
    for (const char16_t unit : text)
    {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xff);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

class CalibrationFileContents : public testing::TestWithParam<FileCase>
{
protected:
    // A fresh fixture for each row gives every row its own folder.
    TemporaryFolder folder;
};

TEST_P(CalibrationFileContents, ReadAsTheSettingsTheyHold)
{
    const auto& c = GetParam();
    const auto file = folder.get().getChildFile("calibration.json");
    // Stops the row if writing failed, so a failed write is not mistaken for a rejected file.
    ASSERT_TRUE(zorvek::test::writeWholeFile(file, c.content));

    const auto settings = readCalibrationFile(file);
    // Presence must match first; the field checks run only when both sides hold settings.
    ASSERT_EQ(settings.has_value(), c.expected.has_value());
    if (!settings)
        return;
    EXPECT_EQ(settings->source, c.expected->source);
    EXPECT_DOUBLE_EQ(settings->levelDbu, c.expected->levelDbu);
    EXPECT_EQ(settings->deviceName, c.expected->deviceName);
}

// Source is coerced to 0 or 1: above 1 gives 1, negatives give 0, 0.9 truncates to 0, and "1" or
// true give 1. Level is clamped to -20..40 and may be text, and 1e-400 underflows to 0. A numeric
// device is kept as its text. The whole file is rejected for a level beyond double range (1e999,
// or 1 followed by 400 zeros). It is also rejected for a lone surrogate, odd-length UTF-16, or
// anything that is not one complete JSON object.
INSTANTIATE_TEST_SUITE_P(
    Contents,
    CalibrationFileContents,
    testing::Values(
        FileCase{"written",
                 R"({"source": 1, "level": 12.2, "device": "Scarlett"})",
                 CalibrationSettings{1, 12.2, "Scarlett"}},
        FileCase{"emptyObject", "{}", CalibrationSettings{0, 0.0, ""}},
        FileCase{
            "sourceAboveOneIsDi", R"({"source": 2, "level": 1})", CalibrationSettings{1, 1.0, ""}},
        FileCase{"negativeSourceIsLine", R"({"source": -1})", CalibrationSettings{0, 0.0, ""}},
        FileCase{
            "fractionalSourceTruncates", R"({"source": 0.9})", CalibrationSettings{0, 0.0, ""}},
        FileCase{"sourceAsText", R"({"source": "1"})", CalibrationSettings{1, 0.0, ""}},
        FileCase{"sourceAsBoolean", R"({"source": true})", CalibrationSettings{1, 0.0, ""}},
        FileCase{"levelAboveRange", R"({"level": 55})", CalibrationSettings{0, 40.0, ""}},
        FileCase{"levelBelowRange", R"({"level": -30})", CalibrationSettings{0, -20.0, ""}},
        FileCase{"levelAsText", R"({"level": "12.5"})", CalibrationSettings{0, 12.5, ""}},
        FileCase{"deviceAsNumber", R"({"device": 42})", CalibrationSettings{0, 0.0, "42"}},
        FileCase{"unicodeDevice",
                 "{\"device\": \"Caf\\u00e9 \xc3\xa9\"}",
                 CalibrationSettings{0, 0.0, juce::String::fromUTF8("Caf\xc3\xa9 \xc3\xa9")}},
        FileCase{"surrogatePairDevice",
                 R"({"device": "\ud83c\udfb8 x"})",
                 CalibrationSettings{0, 0.0, juce::String::fromUTF8("\xf0\x9f\x8e\xb8 x")}},
        FileCase{"loneSurrogateDevice", R"({"device": "\ud83c x"})", std::nullopt},
        FileCase{"levelOfThirtyTwoDigits",
                 R"({"source": 1, "level": 99999999999999999999999999999999})",
                 CalibrationSettings{1, 40.0, ""}},
        FileCase{"levelOfThirtyTwoNegativeDigits",
                 R"({"level": -99999999999999999999999999999999})",
                 CalibrationSettings{0, -20.0, ""}},
        FileCase{"levelBeyondInt64",
                 R"({"level": 9223372036854775808})",
                 CalibrationSettings{0, 40.0, ""}},
        FileCase{"tinyLevel", R"({"level": 1e-400})", CalibrationSettings{0, 0.0, ""}},
        FileCase{"infiniteLevel", R"({"source": 1, "level": 1e999})", std::nullopt},
        FileCase{"levelOfFourHundredDigits",
                 R"({"level": 1)" + std::string(400, '0') + "}",
                 std::nullopt},
        FileCase{"byteOrderMark",
                 "\xef\xbb\xbf"
                 R"({"source": 1, "level": 2.5, "device": "D"})",
                 CalibrationSettings{1, 2.5, "D"}},
        FileCase{"utf16LittleEndian",
                 utf16(u"{\"source\": 1, \"level\": 2.5, \"device\": \"\u00e9\U0001f3b8\"}", false),
                 CalibrationSettings{1, 2.5, juce::String::fromUTF8("\xc3\xa9\xf0\x9f\x8e\xb8")}},
        FileCase{
            "utf16BigEndian", utf16(u"{\"level\": -2}", true), CalibrationSettings{0, -2.0, ""}},
        FileCase{"utf16LoneSurrogate",
                 utf16(std::u16string(u"{\"device\": \"") + char16_t(0xd83c) + u"\"}", false),
                 std::nullopt},
        FileCase{"utf16OddLength", utf16(u"{}", false) + "x", std::nullopt},
        FileCase{"singleQuotes", R"({'source': 1})", std::nullopt},
        FileCase{"trailingComma", R"({"source": 1,})", std::nullopt},
        FileCase{"array", R"([1, 2, 3])", std::nullopt},
        FileCase{"number", "7", std::nullopt},
        FileCase{"emptyFile", "", std::nullopt},
        FileCase{"garbage", "\x01\xff not json {", std::nullopt},
        FileCase{"truncated", R"({"source": 1, "level": 1)", std::nullopt}),
    zorvek::test::rowName);

TEST(CalibrationFile, MissingFileOrFolderReadsAsNothing)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("calibration.json");
    EXPECT_FALSE(readCalibrationFile(file).has_value());

    // A directory standing where the file should be must also read as nothing rather than fail.
    ASSERT_TRUE(file.createDirectory().wasOk());
    EXPECT_FALSE(readCalibrationFile(file).has_value());
}

TEST(CalibrationFile, FormatsOneLineInMemberOrder)
{
    // Quotes in the name are escaped. The second check shows source 5 written as 1 and level 99
    // clamped and written as 40.0, always with a decimal.
    const auto text =
        zorvek::formatCalibrationFile({1, 12.5, "Focusrite \"Scarlett\" 2i2 (3rd Gen)"});
    EXPECT_EQ(
        text,
        R"json({"source": 1, "level": 12.5, "device": "Focusrite \"Scarlett\" 2i2 (3rd Gen)"})json");

    // Out-of-range values are written as the clamped level and a 0/1 source.
    EXPECT_EQ(zorvek::formatCalibrationFile({5, 99.0, ""}),
              R"({"source": 1, "level": 40.0, "device": ""})");
}

TEST(CalibrationFile, FloatLevelSurvivesARoundTrip)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("sub").getChildFile("calibration.json");
    // 12.2f widened to double is not exactly 12.2, so the round trip is compared at float
    // precision.
    const double level = static_cast<double>(12.2f);
    ASSERT_TRUE(zorvek::writeCalibrationFile(file, {1, level, "Focusrite Scarlett 2i2 (3rd Gen)"}));

    const auto text = file.loadFileAsString();
    // The whole file must be one line, with no trailing newline either.
    EXPECT_FALSE(text.containsChar('\n'));
    EXPECT_TRUE(text.startsWith(R"({"source": 1, "level": )"));

    const auto settings = readCalibrationFile(file);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->source, 1);
    EXPECT_EQ(static_cast<float>(settings->levelDbu), 12.2f);
    EXPECT_EQ(settings->deviceName, "Focusrite Scarlett 2i2 (3rd Gen)");
}

// JUCE writes a character beyond U+FFFF as an escaped surrogate pair, and a bell character as an
// escape JSON does not have unless it is written otherwise.
TEST(CalibrationFile, DeviceNamesOfAnyCharactersSurviveARoundTrip)
{
    TemporaryFolder folder;
    const auto file = folder.get().getChildFile("calibration.json");
    // Backslashes are doubled, so a literal backslash followed by 'a' stays distinct from the
    // escaped bell. The apostrophe and the character outside the BMP need no special input
    // handling.
    const auto name = juce::String::fromUTF8("Guitar \xf0\x9f\x8e\xb8 DI \a\\a \\\a \x01\t\"'");
    ASSERT_TRUE(zorvek::writeCalibrationFile(file, {1, 3.0, name}));
    EXPECT_EQ(
        file.loadFileAsString(),
        R"({"source": 1, "level": 3.0, "device": "Guitar \ud83c\udfb8 DI \u0007\\a \\\u0007 \u0001\t\"'"})");
    const auto settings = readCalibrationFile(file);
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->deviceName, name);
}

TEST(CalibrationFile, LivesInTheUsersApplicationDataFolder)
{
    // The default file must resolve under the temporary home, so the real user folder is never
    // touched.
    ScopedTemporaryHome home;
    const auto file = zorvek::getDefaultCalibrationFile();
    EXPECT_EQ(file, home.get().getChildFile(".config/Zorvek/calibration.json"));
    EXPECT_EQ(zorvek::getFirstRunFileBeside(file),
              home.get().getChildFile(".config/Zorvek/first_run.json"));
    EXPECT_FALSE(file.getParentDirectory().exists()) << "finding the file creates nothing";

    // Writing to the default path must create its folder, since finding the file created none.
    ASSERT_TRUE(zorvek::writeCalibrationFile(file, {0, -3.5, "x"}));
    const auto settings = readCalibrationFile(zorvek::getDefaultCalibrationFile());
    ASSERT_TRUE(settings.has_value());
    EXPECT_DOUBLE_EQ(settings->levelDbu, -3.5);
}
} // namespace

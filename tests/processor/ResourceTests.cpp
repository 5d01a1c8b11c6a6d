/*
 * Checks the resources embedded in BinaryData against fixed expectations: the count and order of
 * the list, each source file name and byte size, the lookup's answer for names it doesn't know,
 * the exact bytes of the three presets, CRLF-only line ends in the calibration table, and the
 * header and decoded size of each PNG. resourceText wraps the lookup as a string view and serves
 * the preset and calibration tests. The last test decodes both pedal faces and requires that every
 * pixel where they differ lies in a square around the LED.
 */
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <BinaryData.h>
#include <BinaryDataSourceFileNames.h>
#include <string>
#include <string_view>

namespace
{
// One expected entry: the lookup name, the file it was made from and its exact size in bytes.
struct ResourceRow
{
    const char* name;
    const char* sourceFile;
    int bytes;
};

// The order matters: the first test compares row i with entry i of both BinaryData lists.
constexpr ResourceRow resources[] = {
    {"PedalBackground_png", "PedalBackground.png", 336735},
    {"PedalBackgroundOff_png", "PedalBackgroundOff.png", 334661},
    {"KnobIsolated_png", "KnobIsolated.png", 79089},
    {"interface_calibration_table_json", "interface_calibration_table.json", 39557},
    {"classic_amp_tremolo_preset", "classic_amp_tremolo.preset", 97},
    {"helicopter_chop_preset", "helicopter_chop.preset", 93},
    {"slow_pulse_preset", "slow_pulse.preset", 88},
};

// Returns an empty view for an unknown name, so a later comparison fails instead of reading
// through a null pointer.
std::string_view resourceText(const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource(name, size);
    // The view spans exactly the reported size, so it doesn't depend on a terminator after the
    // data.
    return data == nullptr ? std::string_view{} : std::string_view(data, static_cast<size_t>(size));
}

TEST(Resources, ListsTheSevenFilesInOrderWithTheirSourceNamesAndSizes)
{
    // An assertion, so the loop never indexes past the end of the lists when the count is wrong.
    ASSERT_EQ(BinaryData::namedResourceListSize, 7);
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(resources[i].name);
        EXPECT_STREQ(BinaryData::namedResourceList[i], resources[i].name);
        EXPECT_STREQ(BinaryData::sourceFileNames[i], resources[i].sourceFile);

        // Starts at -1, so a lookup that never writes the size fails the size check.
        int size = -1;
        const char* data = BinaryData::getNamedResource(resources[i].name, size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, resources[i].bytes);
    }
}

TEST(Resources, NamedConstantsMatchTheLookup)
{
    int size = 0;
    // Pointer equality: the lookup hands back the named constant itself, not another buffer.
    EXPECT_EQ(BinaryData::getNamedResource("helicopter_chop_preset", size),
              BinaryData::helicopter_chop_preset);
    EXPECT_EQ(size, BinaryData::helicopter_chop_presetSize);
    EXPECT_EQ(BinaryData::interface_calibration_table_jsonSize, 39557);
}

TEST(Resources, UnknownNamesGiveNothing)
{
    // Lookup is by exact name: the file name with its dot, the empty name, a prefix and a
    // lowercased name all miss.
    for (const char* name :
         {"helicopter_chop.preset", "", "PedalBackground", "pedalbackground_png"})
    {
        SCOPED_TRACE(name);
        // A nonzero start value shows that a miss sets the size to 0 and doesn't just leave it
        // unchanged.
        int size = 123;
        EXPECT_EQ(BinaryData::getNamedResource(name, size), nullptr);
        EXPECT_EQ(size, 0);
    }
    int size = 123;
    // A null name is handled the same way, with a null result and zero size.
    EXPECT_EQ(BinaryData::getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(Resources, FactoryPresetsAreByteExact)
{
    // Compared byte for byte, CRLF line ends included, so a re-saved preset with other line ends
    // or spacing fails.
    EXPECT_EQ(resourceText("classic_amp_tremolo_preset"),
              "{\r\n  \"name\": \"Classic Amp Tremolo\",\r\n"
              "  \"params\": { \"rate\": 0.42, \"wave\": 0.0, \"depth\": 0.5 }\r\n}\r\n");
    EXPECT_EQ(resourceText("helicopter_chop_preset"),
              "{\r\n  \"name\": \"Helicopter Chop\",\r\n"
              "  \"params\": { \"rate\": 0.65, \"wave\": 1.0, \"depth\": 1.0 }\r\n}\r\n");
    EXPECT_EQ(resourceText("slow_pulse_preset"),
              "{\r\n  \"name\": \"Slow Pulse\",\r\n"
              "  \"params\": { \"rate\": 0.15, \"wave\": 0.5, \"depth\": 0.6 }\r\n}\r\n");
}

TEST(Resources, CalibrationTableUsesCrLfLineEndsOnly)
{
    const auto table = resourceText("interface_calibration_table_json");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.front(), '{');
    EXPECT_EQ(table.substr(0, 3), "{\r\n");
    for (size_t i = 0; i < table.size(); ++i)
    {
        // Each line feed must follow a carriage return; checking i > 0 keeps the first byte from
        // reading before the start.
        if (table[i] == '\n')
        {
            // An assertion, so only the first bare line feed is reported.
            ASSERT_TRUE(i > 0 && table[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    }
}

struct PictureRow
{
    const char* name;
    int width;
    int height;
    bool hasAlpha;
};

TEST(Resources, PicturesDecodeAtTheirSizesAndFormats)
{
    const PictureRow pictures[] = {{"PedalBackground_png", 472, 848, false},
                                   {"PedalBackgroundOff_png", 472, 848, false},
                                   {"KnobIsolated_png", 400, 400, true}};
    for (const auto& picture : pictures)
    {
        SCOPED_TRACE(picture.name);
        int size = 0;
        const char* data = BinaryData::getNamedResource(picture.name, size);
        ASSERT_NE(data, nullptr);

        // IHDR: 8-bit depth, colour type 2 (RGB) or 6 (RGBA).
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        // In a PNG the 8-byte signature and the 4-byte chunk length come first, so the first
        // chunk's type sits at byte 12, its width at 16, its height at 20, and then bit depth at
        // 24 and colour type at 25.
        ASSERT_EQ(std::string_view(data + 12, 4), "IHDR");
        EXPECT_EQ(bytes[24], 8);
        EXPECT_EQ(bytes[25], picture.hasAlpha ? 6 : 2);

        // JUCE picks the decoder from the data itself, so this also proves the bytes are a
        // readable image.
        const auto image = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), picture.width);
        EXPECT_EQ(image.getHeight(), picture.height);
    }
}

TEST(Resources, PedalFacesDifferOnlyAroundTheLed)
{
    int onSize = 0, offSize = 0;
    const char* on = BinaryData::getNamedResource("PedalBackground_png", onSize);
    const char* off = BinaryData::getNamedResource("PedalBackgroundOff_png", offSize);
    const auto lit = juce::ImageFileFormat::loadFrom(on, static_cast<size_t>(onSize));
    const auto dark = juce::ImageFileFormat::loadFrom(off, static_cast<size_t>(offSize));
    ASSERT_TRUE(lit.isValid() && dark.isValid());

    // An 80 by 80 square centred on the LED at (236, 92); JUCE's contains excludes the right and
    // bottom edges, so x runs 196 to 275 and y 52 to 131.
    const juce::Rectangle<int> ledArea(236 - 40, 92 - 40, 80, 80);
    int differing = 0;
    for (int y = 0; y < lit.getHeight(); ++y)
        for (int x = 0; x < lit.getWidth(); ++x)
        {
            // Walks over the lit face's size. Both faces decode at 472 by 848 in the previous
            // test, so the two pixel grids line up.
            if (lit.getPixelAt(x, y) != dark.getPixelAt(x, y))
            {
                ASSERT_TRUE(ledArea.contains(x, y)) << "pixel " << x << ", " << y;
                ++differing;
            }
        }
    // More than 50 differing pixels, so two identical faces can't pass.
    EXPECT_GT(differing, 50);

    // The lit LED is red and brighter than the dark one.
    const auto litLed = lit.getPixelAt(236, 92);
    const auto darkLed = dark.getPixelAt(236, 92);
    EXPECT_GT(litLed.getRed(), 200);
    // The lit centre must be more than 80 red levels above the dark one; for example 210 against
    // 120 passes.
    EXPECT_GT(litLed.getRed(), darkLed.getRed() + 80);
}
} // namespace

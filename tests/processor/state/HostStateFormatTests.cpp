// Blocks JUCE writes, the plug-in's own and older versions' alike, restore to what JUCE's own
// parser reads from them: its escaping (quotes, ampersands, every character outside printable ASCII
// as a decimal reference, control characters included), its declaration and its attribute order.
// JUCE's parser serves as the reference only on these blocks, which JUCE wrote itself.

#include "processor/ZorvekProcessor.h"
#include "processor/calibration/DeviceName.h"
#include "processor/state/HostState.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/ParameterIdList.h"
#include "tests/support/ParameterTreeHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace zorvek
{
namespace
{
class HostStateFormatTest : public ::testing::Test
{
protected:
    /** The device name JUCE's parser reads from a block, cut as a restore cuts it. */
    static juce::String referenceName(const juce::MemoryBlock& block)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(),
                                                                static_cast<int>(block.getSize()));
        return xml == nullptr
                   ? "(no XML)"
                   : limitDeviceName(xml->getStringAttribute("lastCalibratedDeviceName"));
    }

    /** The device name a restore of the block reads, or why it refused. */
    juce::String restoredName(const juce::MemoryBlock& block)
    {
        GuardedString name;
        juce::String whyNot;
        if (!restoreHostState(block.getData(), block.getSize(), target.parameters, name, whyNot))
            return "(refused: " + whyNot + ")";
        return name.get();
    }

    /** A block as an older version wrote it: JUCE's writer with the name uncut. */
    static juce::MemoryBlock olderBlock(const juce::String& deviceName)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary(test::writtenStateXml(deviceName), block);
        return block;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    test::ParameterTreeHost source{ZorvekProcessor::createParameterLayout()};
    test::ParameterTreeHost target{ZorvekProcessor::createParameterLayout()};
};

juce::String everyControlCharacter()
{
    juce::String text;
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        text += c;
    return text + juce::juce_wchar(0x7f);
}

TEST_F(HostStateFormatTest, EscapedDeviceNamesReadAsJuceReadsThem)
{
    const juce::String names[] = {
        "",
        "Scarlett 2i2 \"3rd Gen\" <USB> & more",
        "It's 'quoted' twice \"\" and &amp; &#65; &#1; as plain text",
        "  spaced  out  ",
        "tab\there\nnew line\r\nand return",
        juce::String::fromUTF8(
            "Caf\xc3\xa9 \xe9\x9f\xb3\xe9\x9f\xbf \xf0\x9f\x8e\xb8 \xc2\x80\xc2\x9f"),
        everyControlCharacter(),
        test::fromCodePoints({0xfffd, 0xfffe, 0xffff, 0xe000, 0xf8ff, 0x10ffff}),
        // The character the reader marks control characters with, alone, doubled and beside
        // what would read as a mark's letter.
        test::fromCodePoints({0x10fffd}),
        test::fromCodePoints({0x10fffd, 0x10fffd, 'A', 0x10fffd, 1, 0x10fffd, '`', 0x10fffd}),
        test::fromCodePoints({1, 0x10fffd, 'A'}),
        // As long as a name is kept, in characters that JUCE writes at their longest.
        juce::String::repeatedString(test::fromCodePoints({0x10fffe}), maxDeviceNameLength),
        juce::String::repeatedString(test::fromCodePoints({0x1f3b8, 2}), maxDeviceNameLength),
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.toStdString());
        juce::MemoryBlock written;
        writeHostState(source.parameters, name, written);
        EXPECT_EQ(restoredName(written), referenceName(written));
        EXPECT_EQ(restoredName(written), limitDeviceName(name));

        const auto older = olderBlock(name);
        EXPECT_EQ(restoredName(older), referenceName(older));
    }
}

// Names from every class of character JUCE may hold in a name, drawn at random (seeded), so that
// references, marks and letters meet in every order.
TEST_F(HostStateFormatTest, RandomDeviceNamesReadAsJuceReadsThem)
{
    std::mt19937 random(20240611);
    const auto draw = [&random](std::uint32_t low, std::uint32_t high) {
        return static_cast<juce::juce_wchar>(
            std::uniform_int_distribution<std::uint32_t>(low, high)(random));
    };
    const juce::juce_wchar specials[] = {1,
                                         9,
                                         10,
                                         13,
                                         0x1f,
                                         '&',
                                         '"',
                                         '<',
                                         '>',
                                         '\'',
                                         ';',
                                         '#',
                                         'A',
                                         '`',
                                         'a',
                                         0xfffe,
                                         0xffff,
                                         0x10fffd,
                                         0x10ffff};
    for (int round = 0; round < 400; ++round)
    {
        juce::String name;
        const int length = std::uniform_int_distribution<int>(0, 300)(random);
        for (int i = 0; i < length; ++i)
        {
            switch (std::uniform_int_distribution<int>(0, 4)(random))
            {
            case 0:
                name += draw(1, 0x7f);
                break;
            case 1:
                name += draw(0x80, 0xd7ff);
                break;
            case 2:
                name += draw(0xe000, 0xffff);
                break;
            case 3:
                name += draw(0x10000, 0x10ffff);
                break;
            default:
                name += specials[draw(0, std::size(specials) - 1)];
                break;
            }
        }
        const auto block = olderBlock(name);
        ASSERT_EQ(restoredName(block), referenceName(block)) << "round " << round;
    }
}

TEST_F(HostStateFormatTest, ValuesAndLayoutsJuceWroteReadAsBefore)
{
    const std::pair<const char*, float> values[] = {{"rate", 7.385f},
                                                    {"wave", 0.123f},
                                                    {"depth", 1.0f},
                                                    {"footswitch", 1.0f},
                                                    {"bufferedBypass", 1.0f},
                                                    {"calibrationSource", 1.0f},
                                                    {"calibrationLevel", -19.9f}};
    for (const auto& [id, value] : values)
    {
        auto* parameter = source.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
    juce::MemoryBlock written;
    writeHostState(source.parameters, "Name", written);

    // The same state as JUCE writes it in other layouts: with the attributes in the other order,
    // further attributes and elements, and without the declaration.
    juce::XmlElement reordered("PARAMETERS");
    reordered.setAttribute("lastCalibratedDeviceName", "Name");
    reordered.setAttribute("version", 2);
    for (const char* id : test::allParameterIds)
    {
        auto* parameter = reordered.createNewChildElement("PARAM");
        parameter->setAttribute("value", source.parameters.getRawParameterValue(id)->load());
        parameter->setAttribute("id", id);
        parameter->createNewChildElement("NOTE")->setAttribute("text", "x");
    }
    reordered.createNewChildElement("EXTRA")->addTextElement("text & <more>");
    const auto text =
        reordered.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryBlock reorderedBlock;
    juce::AudioProcessor::copyXmlToBinary(reordered, reorderedBlock);
    const auto* raw = text.toRawUTF8();
    juce::MemoryOutputStream plain;
    plain.write("VC2!", 4);
    plain.writeInt(static_cast<int>(text.getNumBytesAsUTF8()));
    plain.write(raw, text.getNumBytesAsUTF8());
    plain.writeByte(0);

    for (const auto& block : {written, reorderedBlock, plain.getMemoryBlock()})
    {
        GuardedString name;
        juce::String whyNot;
        ASSERT_TRUE(
            restoreHostState(block.getData(), block.getSize(), target.parameters, name, whyNot))
            << whyNot;
        EXPECT_EQ(name.get(), "Name");
        for (const char* id : test::allParameterIds)
            EXPECT_EQ(target.parameters.getRawParameterValue(id)->load(),
                      source.parameters.getRawParameterValue(id)->load())
                << id;
        juce::MemoryBlock again;
        writeHostState(target.parameters, name.get(), again);
        EXPECT_EQ(again, written);
    }
}
} // namespace
} // namespace zorvek

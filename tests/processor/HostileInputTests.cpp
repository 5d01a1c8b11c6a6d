// Host state blocks and calibration files built to crash, hang or bloat the processor: each is
// refused with one line in the diagnostics log (the state stays as it was) or read as the
// well-formed block it amounts to; all within a bounded time.

#include "processor/ZorvekProcessor.h"
#include "processor/calibration/CalibrationFile.h"
#include "tests/processor/CalibrationTestFolder.h"
#include "tests/processor/HostileInputs.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zorvek
{
namespace
{
using test::HostileFile;
using test::HostileState;
using test::setParameter;
using test::valueOf;

// Far above what any of these takes when handled well; far below the hangs they caused before.
constexpr auto timeLimit = test::hangLimit(std::chrono::seconds(2));

std::vector<char> stateOf(ZorvekProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* bytes = static_cast<const char*>(block.getData());
    return {bytes, bytes + block.getSize()};
}

/** Moves every parameter away from its default, so that any change shows. */
void setAwayFromDefaults(ZorvekProcessor& processor)
{
    setParameter(processor, "rate", 7.0f);
    setParameter(processor, "wave", 0.1f);
    setParameter(processor, "depth", 0.9f);
    setParameter(processor, "bufferedBypass", 1.0f);
    setParameter(processor, "footswitch", 1.0f);
    setParameter(processor, "bypass", 1.0f);
    setParameter(processor, "calibrationSource", 1.0f);
    setParameter(processor, "calibrationLevel", 20.0f);
    processor.lastCalibratedDeviceName = "Kept";
}

int logLinesContaining(const juce::File& log, const juce::String& text)
{
    juce::StringArray lines;
    log.readLines(lines);
    int count = 0;
    for (const auto& line : lines)
        count += line.contains(text) ? 1 : 0;
    return count;
}

/** A home of the test's own, so that the log and the calibration file are too. */
struct TemporaryHomeWithJuce
{
    test::ScopedTemporaryHome home;
    juce::ScopedJuceInitialiser_GUI gui;
};

class HostileStateTest : public TemporaryHomeWithJuce, public ::testing::TestWithParam<HostileState>
{};

TEST_P(HostileStateTest, IsRefusedWithItsReasonOrReadSoundlyInBoundedTime)
{
    const auto& row = GetParam();
    ZorvekProcessor processor;
    setAwayFromDefaults(processor);
    const auto before = stateOf(processor);
    const auto note = "WARN  ignored host state of " + juce::String(row.bytes.size()) + " bytes: ";
    const auto& log = processor.diagnostics.getLogFile();
    const auto notesBefore = logLinesContaining(log, note);
    const auto reasonsBefore = logLinesContaining(log, note + row.reason);

    const test::HangWatch watch;
    const bool accepted = processor.restoreState(row.bytes.data(), row.bytes.size());
    EXPECT_TRUE(watch.within(timeLimit));

    if (!row.readsAs.empty())
    {
        EXPECT_TRUE(accepted);
        ZorvekProcessor reference;
        setAwayFromDefaults(reference);
        ASSERT_TRUE(reference.restoreState(row.readsAs.data(), row.readsAs.size()));
        EXPECT_EQ(stateOf(processor), stateOf(reference));
        EXPECT_EQ(logLinesContaining(log, note), notesBefore);
        return;
    }
    EXPECT_FALSE(accepted);
    EXPECT_EQ(stateOf(processor), before);
    EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "Kept");
    EXPECT_EQ(logLinesContaining(log, note), notesBefore + 1);
    EXPECT_EQ(logLinesContaining(log, note + row.reason), reasonsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileStateTest,
                         ::testing::ValuesIn(test::hostileStates()),
                         [](const auto& row) { return std::string(row.param.name); });

class StateLimitsTest : public TemporaryHomeWithJuce, public ::testing::Test
{};

// The text is the stored length cut to the bytes given: without its terminating zero a block still
// holds the whole document, any shorter cut leaves it unfinished.
TEST_F(StateLimitsTest, EveryTruncationThatCutsTheTextIsRefused)
{
    ZorvekProcessor processor;
    setAwayFromDefaults(processor);
    const auto good = stateOf(processor);
    for (std::size_t size = 0; size + 1 < good.size(); ++size)
        ASSERT_FALSE(processor.restoreState(good.data(), size)) << size;
    EXPECT_EQ(stateOf(processor), good);

    ZorvekProcessor target;
    EXPECT_TRUE(target.restoreState(good.data(), good.size() - 1));
    EXPECT_EQ(stateOf(target), good);
}

TEST_F(StateLimitsTest, LongDeviceNamesAreCutAndWhatIsSavedLoadsBack)
{
    const auto longName = test::repeatedText("\xc3\xa9", 100000);
    ZorvekProcessor source;
    source.lastCalibratedDeviceName = juce::String::fromUTF8(longName.c_str());
    const auto saved = stateOf(source);
    EXPECT_LT(saved.size(), 4096u);

    const auto restored =
        test::binaryXml(R"(<PARAMETERS lastCalibratedDeviceName=")" + longName + R"("/>)");
    for (const auto* block : {&saved, &restored})
    {
        ZorvekProcessor target;
        ASSERT_TRUE(target.restoreState(block->data(), block->size()));
        const auto name = target.lastCalibratedDeviceName.get();
        EXPECT_EQ(name.length(), 256);
        EXPECT_TRUE(name.containsOnly(juce::String::fromUTF8("\xc3\xa9")));

        ZorvekProcessor again;
        const auto resaved = stateOf(target);
        ASSERT_TRUE(again.restoreState(resaved.data(), resaved.size()));
        EXPECT_EQ(again.lastCalibratedDeviceName.get(), name);
    }
}

// JSON escapes can name lone surrogates, which the state's XML would carry as bytes that are not
// UTF-8.
TEST_F(StateLimitsTest, DeviceNamesFromTheCalibrationFileSaveAsStatesThatLoad)
{
    const auto file = getDefaultCalibrationFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(
        file.replaceWithText(R"({"source": 1, "level": 3.0, "device": "A\ud800B\u0001C\udfff"})"));
    ZorvekProcessor source;
    EXPECT_EQ(source.lastCalibratedDeviceName.get(),
              juce::String("AB") + juce::juce_wchar(1) + "C");

    const auto saved = stateOf(source);
    ZorvekProcessor target;
    ASSERT_TRUE(target.restoreState(saved.data(), saved.size()));
    EXPECT_EQ(target.lastCalibratedDeviceName.get(), source.lastCalibratedDeviceName.get());
}

// Attribute text the writer escapes ('>' becomes "&gt;") would grow a near-limit block past the
// limit if it were saved again; only the parameters' values are kept.
TEST_F(StateLimitsTest, ForeignContentIsNotSavedAgain)
{
    const auto junk = test::repeatedText(">", 200000);
    const auto block = test::binaryXml(
        R"(<PARAMETERS junk=")" + junk + R"("><PARAM id="rate" value="6.5" note=")" + junk
        + R"("/><EXTRA><PARAM id="depth" value="0.2"/></EXTRA><PARAM id="wave" value=")"
        + test::repeatedText("0", 200000) + R"(.25"/></PARAMETERS>)");

    ZorvekProcessor processor;
    ASSERT_TRUE(processor.restoreState(block.data(), block.size()));
    EXPECT_FLOAT_EQ(valueOf(processor, "rate"), 6.5f);
    EXPECT_FLOAT_EQ(valueOf(processor, "wave"), 0.25f);
    EXPECT_FLOAT_EQ(valueOf(processor, "depth"), 0.5f);

    const auto saved = stateOf(processor);
    EXPECT_LT(saved.size(), 4096u);
    ZorvekProcessor again;
    ASSERT_TRUE(again.restoreState(saved.data(), saved.size()));
    EXPECT_EQ(stateOf(again), saved);
}

class HostileCalibrationFileTest : public TemporaryHomeWithJuce,
                                   public ::testing::TestWithParam<HostileFile>
{};

TEST_P(HostileCalibrationFileTest, IsIgnoredAndTheProcessorStartsWithDefaults)
{
    const auto& row = GetParam();
    const auto file = getDefaultCalibrationFile();
    ASSERT_TRUE(test::makeHostileFile(row, file));
    const auto note = "WARN  ignored calibration file: " + juce::String(row.reason);
    const auto notesBefore = logLinesContaining(AudioDiagnostics("Zorvek").getLogFile(), note);

    const test::HangWatch watch;
    ZorvekProcessor processor;
    EXPECT_TRUE(watch.within(timeLimit));

    for (const char* id : {"calibrationSource", "calibrationLevel"})
    {
        const auto* parameter = processor.apvts.getParameter(id);
        EXPECT_EQ(valueOf(processor, id), parameter->convertFrom0to1(parameter->getDefaultValue()))
            << id;
    }
    EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "");
    EXPECT_EQ(logLinesContaining(processor.diagnostics.getLogFile(), note), notesBefore + 1);
    file.deleteFile();
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileCalibrationFileTest,
                         ::testing::ValuesIn(test::hostileJsonFiles()),
                         [](const auto& row) { return std::string(row.param.name); });
} // namespace
} // namespace zorvek

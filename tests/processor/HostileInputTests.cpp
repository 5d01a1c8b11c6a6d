// Host state blocks and calibration files built to crash, hang or bloat the processor: each is
// refused with one line in the diagnostics log (the state stays as it was) or read soundly (a block
// as the well-formed one it amounts to, JSON that is valid as what it says); all within a bounded
// time.

#include "processor/ZorvekProcessor.h"
#include "processor/calibration/CalibrationFile.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/HangLimit.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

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
                         test::rowName);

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

// Device names from the calibration file may hold control characters (the bell among them, which
// JUCE's JSON writer escapes as no JSON reader knows it) and characters beyond the basic plane;
// the state saved with them, and the calibration file written again, read back the same.
TEST_F(StateLimitsTest, DeviceNamesFromTheCalibrationFileSaveAsStatesAndFilesThatLoad)
{
    const auto file = getDefaultCalibrationFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.replaceWithText(
        R"({"source": 1, "level": 3.0, "device": "A\u0007B\u0001C\ud83c\udfb8"})"));
    ZorvekProcessor source;
    const auto expected = juce::String("A") + juce::juce_wchar(7) + "B" + juce::juce_wchar(1) + "C"
                          + juce::juce_wchar(0x1f3b8);
    EXPECT_EQ(source.lastCalibratedDeviceName.get(), expected);

    const auto saved = stateOf(source);
    ZorvekProcessor target;
    ASSERT_TRUE(target.restoreState(saved.data(), saved.size()));
    EXPECT_EQ(target.lastCalibratedDeviceName.get(), expected);

    target.saveCalibration();
    ZorvekProcessor again;
    EXPECT_EQ(again.lastCalibratedDeviceName.get(), expected);
}

// A FIFO where the diagnostics log goes held the processor's constructor (and with it a host's
// plug-in scan) in its open for good; now the log is left alone and the processor runs.
TEST_F(StateLimitsTest, AFifoWhereTheLogGoesHoldsNoProcessorUp)
{
    const auto log = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                         .getChildFile("Logs/Ostrelworks/Zorvek-diagnostics.log");
    ASSERT_TRUE(log.getParentDirectory().createDirectory().wasOk());
    const auto path = log.getFullPathName().toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A refused calibration file has the constructor write to the log as well.
    const auto calibration = getDefaultCalibrationFile();
    ASSERT_TRUE(calibration.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(calibration.replaceWithText("['\"', [[[["));

    const test::HangWatch watch;
    {
        ZorvekProcessor processor;
        processor.prepareToPlay(48000.0, 256);
        processor.releaseResources();
    }
    EXPECT_TRUE(watch.within(timeLimit));
    struct stat info
    {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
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

/** The calibration parameters and device name of a processor, to compare with another's. */
struct CalibrationSeen
{
    float source;
    float level;
    juce::String device;
    bool operator==(const CalibrationSeen&) const = default;
};

CalibrationSeen calibrationOf(ZorvekProcessor& processor)
{
    return {valueOf(processor, "calibrationSource"),
            valueOf(processor, "calibrationLevel"),
            processor.lastCalibratedDeviceName.get()};
}

void PrintTo(const CalibrationSeen& seen, std::ostream* os)
{
    *os << "source " << seen.source << ", level " << seen.level << ", device \""
        << seen.device.toStdString() << "\"";
}

class HostileCalibrationFileTest : public TemporaryHomeWithJuce,
                                   public ::testing::TestWithParam<HostileFile>
{};

TEST_P(HostileCalibrationFileTest, IsIgnoredAndTheProcessorStartsWithDefaults)
{
    const auto& row = GetParam();
    const auto defaults = calibrationOf(*std::make_unique<ZorvekProcessor>());
    const auto file = getDefaultCalibrationFile();
    ASSERT_TRUE(test::makeHostileFile(row, file));
    const auto note = "WARN  ignored calibration file: " + juce::String(row.reason);
    const auto notesBefore = logLinesContaining(AudioDiagnostics("Zorvek").getLogFile(), note);

    const test::HangWatch watch;
    ZorvekProcessor processor;
    EXPECT_TRUE(watch.within(timeLimit));

    EXPECT_EQ(calibrationOf(processor), defaults);
    EXPECT_EQ(logLinesContaining(processor.diagnostics.getLogFile(), note), notesBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileCalibrationFileTest,
                         ::testing::ValuesIn(test::hostileFiles()),
                         test::rowName);

class HostileCalibrationJsonTest : public TemporaryHomeWithJuce,
                                   public ::testing::TestWithParam<test::HostileJson>
{};

// Refused: the processor starts as it would without the file, and says why in the log. Taken: it
// starts with the good file's settings.
TEST_P(HostileCalibrationJsonTest, IsRefusedWithALogLineOrReadAsTheGoodFile)
{
    const auto& row = GetParam();
    const auto file = getDefaultCalibrationFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
    const auto defaults = calibrationOf(*std::make_unique<ZorvekProcessor>());
    ASSERT_TRUE(file.replaceWithText(juce::String(test::goodCalibrationFile)));
    const auto good = calibrationOf(*std::make_unique<ZorvekProcessor>());
    ASSERT_NE(good, defaults);
    ASSERT_TRUE(test::writeWholeFile(file, row.text));
    const auto note = "WARN  ignored calibration file: " + juce::String(row.refusal);
    const auto log = AudioDiagnostics("Zorvek").getLogFile();
    const auto notesBefore = logLinesContaining(log, "WARN  ignored calibration file: ");

    const test::HangWatch watch;
    ZorvekProcessor processor;
    EXPECT_TRUE(watch.within(timeLimit));

    const bool refused = *row.refusal != 0;
    EXPECT_EQ(calibrationOf(processor), refused ? defaults : good);
    EXPECT_EQ(logLinesContaining(log, "WARN  ignored calibration file: "),
              notesBefore + (refused ? 1 : 0));
    EXPECT_EQ(logLinesContaining(log, note), refused ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileCalibrationJsonTest,
                         ::testing::ValuesIn(test::hostileJsonAround(test::goodCalibrationFile,
                                                                     test::otherCalibrationFile)),
                         test::rowName);
} // namespace
} // namespace zorvek

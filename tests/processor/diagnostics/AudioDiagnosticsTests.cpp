/*
 * Exercises AudioDiagnostics, which writes a log into a given folder and gathers per-interval
 * statistics on input and processed blocks: holes, clicks, non-finite samples, block-size changes
 * and samples with equal channels. peekInterval reads the running interval; timerCallback closes
 * it, logging a report line and restarting the counts, so tests call it to isolate cases.
 * notePrepare and noteRelease log the host's lifecycle, and a capture.enable file arms capture
 * that writeCaptureFiles saves as two WAV files and an info text. Each test gets a fresh instance
 * in its own temporary folder.
 */
#include "processor/diagnostics/AudioDiagnostics.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace
{
using zorvek::AudioDiagnostics;

class AudioDiagnosticsTest : public testing::Test
{
protected:
    // Built in the body after the JUCE initialiser and folder it needs; declared after them, it is
    // destroyed first.
    AudioDiagnosticsTest() { diagnostics = std::make_unique<AudioDiagnostics>("Zorvek", folder); }

    juce::String logText() const { return diagnostics->getLogFile().loadFileAsString(); }

    // Every channel gets the same samples, so stereo blocks from here have equal left and right.
    static juce::AudioBuffer<float> block(std::initializer_list<float> samples, int channels = 1)
    {
        juce::AudioBuffer<float> buffer(channels, static_cast<int>(samples.size()));
        for (int channel = 0; channel < channels; ++channel)
        {
            int i = 0;
            for (float x : samples)
                buffer.setSample(channel, i++, x);
        }
        return buffer;
    }

    static juce::AudioBuffer<float> constantBlock(int channels, int numSamples, float value)
    {
        juce::AudioBuffer<float> buffer(channels, numSamples);
        for (int channel = 0; channel < channels; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, numSamples);
        return buffer;
    }

    /** Feeds the same stereo blocks to both sides: a sine whose phase runs on from block to
        block, so every captured sample tells its position. */
    void captureSeconds(double seconds, float amplitude)
    {
        juce::AudioBuffer<float> buffer(2, 480);
        // 480-sample blocks, 100 per second, give 48000 samples per second; capturedSamples runs
        // on across calls, so a later call continues the same sine.
        for (int b = 0; b < static_cast<int>(seconds * 100.0); ++b)
        {
            for (int i = 0; i < 480; ++i, ++capturedSamples)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample(channel,
                                     i,
                                     amplitude
                                         * std::sin(0.01f * static_cast<float>(capturedSamples)));
            // The same buffer goes to the input and processed sides, so the two capture files
            // should match byte for byte.
            diagnostics->recordInputBlock(buffer);
            diagnostics->recordProcessedBlock(buffer, 0.0);
        }
    }

    // Declared first so JUCE stays initialised until the diagnostics and folder are gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::test::TemporaryFolder temporary;
    const juce::File& folder = temporary.get();
    std::unique_ptr<AudioDiagnostics> diagnostics;
    int capturedSamples = 0;
};

TEST_F(AudioDiagnosticsTest, LogLinesCarryTimeAndInstanceAndEndInCrLf)
{
    {
        // The tests hold the diagnostics lock around every direct writeLogLine call.
        const juce::ScopedLock hold(diagnostics->getLock());
        diagnostics->writeLogLine("hello\nworld");
    }
    const auto text = logText();
    const auto id = juce::String::toHexString(
        static_cast<juce::pointer_sized_int>(reinterpret_cast<std::uintptr_t>(diagnostics.get())));
    // A line is the time in its first 19 characters, then the instance id (the hex of the object's
    // address) in brackets, then the text; the embedded newline becomes CRLF and the text ends in
    // CRLF.
    EXPECT_TRUE(text.substring(19).startsWith(" [" + id + "] hello\r\nworld\r\n")) << text;
    EXPECT_EQ(text.substring(4, 5), "-");
    EXPECT_TRUE(text.endsWith("\r\n"));
}

TEST_F(AudioDiagnosticsTest, ALogOverTwoMebibytesStartsAfresh)
{
    // 2097152 bytes is 2 MiB: a log of exactly that size is appended to, one byte more is
    // replaced, leaving only the new line of under 100 bytes.
    for (const juce::int64 size : {juce::int64(2097152), juce::int64(2097153)})
    {
        diagnostics->getLogFile().replaceWithText(
            juce::String::repeatedString("x", static_cast<int>(size)));
        {
            const juce::ScopedLock hold(diagnostics->getLock());
            diagnostics->writeLogLine("next");
        }
        const auto newSize = diagnostics->getLogFile().getSize();
        if (size == 2097152)
            EXPECT_GT(newSize, size);
        else
            EXPECT_LT(newSize, 100);
    }
}

TEST_F(AudioDiagnosticsTest, CountsHolesOnlyBetweenSignal)
{
    struct Row
    {
        int leadingSignal;
        int zeros;
        int trailingSignal;
        int holes;
    };
    // A hole is a run of at least 16 zeros with signal on both sides within the block: 15 zeros
    // count none, 16 count one, and zeros that open or close the block count none.
    for (const auto& row :
         {Row{1, 20, 1, 1}, Row{0, 20, 1, 0}, Row{1, 15, 1, 0}, Row{1, 20, 0, 0}, Row{1, 16, 1, 1}})
    {
        // Closing the previous interval makes each row's counts start from zero.
        diagnostics->timerCallback();
        juce::AudioBuffer<float> buffer(1, row.leadingSignal + row.zeros + row.trailingSignal);
        buffer.clear();
        if (row.leadingSignal)
            buffer.setSample(0, 0, 0.1f);
        if (row.trailingSignal)
            buffer.setSample(0, buffer.getNumSamples() - 1, 0.1f);
        diagnostics->recordInputBlock(buffer);
        EXPECT_EQ(diagnostics->peekInterval().holes[0], row.holes) << row.zeros;
    }
}

// Zeros the chain made on purpose (its flags) are no dropout on the output; unflagged zeros still
// are, also right beside flagged ones, and the flags of one channel leave the other alone.
TEST_F(AudioDiagnosticsTest, OutputHolesLeaveOutTheZerosTheChainMade)
{
    struct Row
    {
        const char* name;
        int madeZeros;     // flagged zeros after the leading signal
        int unmarkedZeros; // then unflagged zeros, then signal
        zorvek::MadeZeroFlags flag;
        int holesLeft;
        int holesRight;
    };
    const zorvek::MadeZeroFlags left = zorvek::madeZeroBit(0);
    const zorvek::MadeZeroFlags both = zorvek::allChannelsMadeZero;
    // Flagged zeros on both channels make no hole; flags on the left only leave the right's 40
    // zeros a hole; 20 unflagged zeros after 10 flagged reach 16 alone, while 15 after 30 flagged
    // do not, so flagged zeros never lengthen a run.
    for (const auto& row : {Row{"madeOnBoth", 40, 0, both, 0, 0},
                            Row{"madeOnTheLeftOnly", 40, 0, left, 0, 1},
                            Row{"notMade", 0, 40, both, 1, 1},
                            Row{"notMadeAfterMade", 10, 20, both, 1, 1},
                            Row{"tooFewNotMadeAfterMade", 30, 15, both, 0, 0}})
    {
        const int length = 1 + row.madeZeros + row.unmarkedZeros + 1;
        juce::AudioBuffer<float> buffer(2, length);
        buffer.clear();
        // One flag word per sample, 0 meaning unflagged; its bits say which channels the zero was
        // made on.
        std::vector<zorvek::MadeZeroFlags> flags(static_cast<std::size_t>(length), 0);
        for (int channel = 0; channel < 2; ++channel)
        {
            buffer.setSample(channel, 0, 0.1f);
            buffer.setSample(channel, length - 1, 0.1f);
        }
        for (int i = 1; i <= row.madeZeros; ++i)
            flags[static_cast<std::size_t>(i)] = row.flag;

        diagnostics->timerCallback();
        diagnostics->recordInputBlock(buffer);
        diagnostics->recordProcessedBlock(buffer, 0.0, flags);
        const auto stats = diagnostics->peekInterval();
        // Indexes 2 and 3 are the processed output's left and right; index 0 is the input's first
        // channel.
        EXPECT_EQ(stats.holes[2], row.holesLeft) << row.name;
        EXPECT_EQ(stats.holes[3], row.holesRight) << row.name;
        // The input's holes follow the plain rule.
        EXPECT_EQ(stats.holes[0], row.madeZeros + row.unmarkedZeros >= 16 ? 1 : 0) << row.name;
    }

    // Flags that end before the block leave the rest to the plain rule.
    auto buffer = block({0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f});
    // Three flags cover the signal sample and the first two zeros; the remaining 17 unflagged
    // zeros still make a hole.
    const std::vector<zorvek::MadeZeroFlags> shortFlags(3, zorvek::allChannelsMadeZero);
    diagnostics->timerCallback();
    diagnostics->recordProcessedBlock(buffer, 0.0, shortFlags);
    EXPECT_EQ(diagnostics->peekInterval().holes[2], 1);
}

// "RELEASE" closes a prepared stretch: none before the first prepare, one for two releases.
TEST_F(AudioDiagnosticsTest, ReleaseIsLoggedOnceAfterEachPrepare)
{
    // Release with nothing prepared, prepare, two releases, two prepares, release: only releases
    // that follow a prepare reach the log.
    diagnostics->noteRelease();
    diagnostics->notePrepare(48000.0, 512, 2, 2, 16, "Unknown");
    diagnostics->noteRelease();
    diagnostics->noteRelease();
    diagnostics->notePrepare(48000.0, 512, 2, 2, 16, "Unknown");
    diagnostics->notePrepare(48000.0, 512, 2, 2, 16, "Unknown");
    diagnostics->noteRelease();

    juce::StringArray kinds;
    // Takes the first word after the id's closing bracket, which names the entry kind.
    for (const auto& line : juce::StringArray::fromLines(logText().trimEnd()))
        kinds.add(line.fromFirstOccurrenceOf("] ", false, false)
                      .upToFirstOccurrenceOf(" ", false, false));
    EXPECT_EQ(kinds.joinIntoString(","), "PREPARE,RELEASE,PREPARE,PREPARE,RELEASE");
}

TEST_F(AudioDiagnosticsTest, CountsAClickOnlyWhenThePreviousBlockWasObserved)
{
    auto jump = block({0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f});
    auto quiet = block({0.0f, 0.0f, 0.0f});

    diagnostics->notePrepare(48000.0, 512, 1, 1, 16, "Unknown");
    diagnostics->recordInputBlock(jump);
    EXPECT_EQ(diagnostics->peekInterval().clicks[0], 0)
        << "the first block after prepare counts no clicks";

    diagnostics->notePrepare(48000.0, 512, 1, 1, 16, "Unknown");
    diagnostics->timerCallback();
    diagnostics->recordInputBlock(quiet);
    // After an observed quiet block, the same jump counts one click.
    diagnostics->recordInputBlock(jump);
    EXPECT_EQ(diagnostics->peekInterval().clicks[0], 1);

    // A 100 Hz sine over 4800 samples holds exactly ten cycles, so feeding it twice joins
    // smoothly; its largest step per sample, about 0.013, counts no click.
    juce::AudioBuffer<float> sine(1, 4800);
    for (int i = 0; i < 4800; ++i)
        sine.setSample(0,
                       i,
                       std::sin(2.0f * juce::MathConstants<float>::pi * 100.0f
                                * static_cast<float>(i) / 48000.0f));
    // A fresh prepare and interval keep this case apart from the clicks above.
    diagnostics->notePrepare(48000.0, 512, 1, 1, 16, "Unknown");
    diagnostics->timerCallback();
    diagnostics->recordInputBlock(sine);
    diagnostics->recordInputBlock(sine);
    EXPECT_EQ(diagnostics->peekInterval().clicks[0], 0);
}

TEST_F(AudioDiagnosticsTest, BlockSizeChangesAndNonFiniteSamplesWarn)
{
    diagnostics->notePrepare(48000.0, 512, 2, 2, 16, "Unknown");
    // Announced 512: the 480 block and then the 3-sample block below give two size changes.
    for (int size : {512, 512, 480})
    {
        auto buffer = constantBlock(2, size, 0.25f);
        diagnostics->recordInputBlock(buffer);
        diagnostics->recordProcessedBlock(buffer, 0.0001);
    }
    auto bad = block({0.1f, std::numeric_limits<float>::quiet_NaN(), 0.1f});
    diagnostics->recordInputBlock(bad);
    const auto stats = diagnostics->peekInterval();
    EXPECT_EQ(stats.sizeChanges, 2);
    EXPECT_EQ(stats.badSamples[0], 1);
    // Every sample of the three stereo blocks has equal channels, 1504 in all; the mono block adds
    // none.
    EXPECT_EQ(stats.equalLR, 512 + 512 + 480);

    // Closing the interval writes the report; with size changes and a non-finite sample it is a
    // WARN line showing the calls, the smallest and largest block and the announced size.
    diagnostics->timerCallback();
    const auto text = logText();
    EXPECT_TRUE(text.contains("PREPARE  sr=48000 block=512 in/out ch=2/2 latency=16 host=Unknown"));
    EXPECT_TRUE(
        text.contains("] WARN  calls=4 block 3..512 (announced 512, changes 2, oversize 0) ch=1"))
        << text;
    EXPECT_TRUE(text.contains(" | R==L 100%")) << text;
}

TEST_F(AudioDiagnosticsTest, TheOversizeNoteIsWrittenOncePerInstance)
{
    diagnostics->notePrepare(48000.0, 256, 1, 1, 16, "Unknown");
    auto big = constantBlock(1, 512, 0.1f);
    for (int i = 0; i < 3; ++i)
    {
        diagnostics->recordInputBlock(big);
        // The same oversize report over three intervals must appear once in the log.
        diagnostics->noteOversizeBlock(9000, 8192);
        diagnostics->timerCallback();
    }
    const auto text = logText();
    const juce::String note =
        "NOTE  host sent a block of 9000 samples but announced 8192 (handled safely by slicing)";
    EXPECT_EQ(text.indexOf(note), text.lastIndexOf(note));
    EXPECT_TRUE(text.contains(note));
    EXPECT_TRUE(text.contains("oversize 1)"));
}

TEST_F(AudioDiagnosticsTest, SecondPrepareNotesChangedRateAndBlock)
{
    diagnostics->notePrepare(48000.0, 512, 2, 2, 16, "Unknown");
    // A second prepare with another rate and block size appends both change markers.
    diagnostics->notePrepare(44100.0, 256, 2, 2, 31, "Unknown");
    EXPECT_TRUE(logText().contains("latency=31 host=Unknown [SAMPLE RATE CHANGED 48000 -> 44100] "
                                   "[BUFFER SIZE CHANGED 512 -> 256]"));
}

TEST_F(AudioDiagnosticsTest, CaptureWritesSixSecondsEndingAQuarterSecondBeforeTheNewestSample)
{
    // A file named capture.enable in the folder arms capture at prepare.
    folder.getChildFile("capture.enable").replaceWithText("on");
    diagnostics->notePrepare(48000.0, 480, 2, 2, 16, "Unknown");
    ASSERT_TRUE(diagnostics->isCaptureArmed());
    // 384000 samples are 8 s at 48 kHz.
    EXPECT_EQ(diagnostics->getCaptureLength(), 384000);

    captureSeconds(10.0, 0.5f);
    diagnostics->writeCaptureFiles();

    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(
        new juce::FileInputStream(folder.getChildFile("Zorvek-live-input.wav")), true));
    ASSERT_NE(reader, nullptr);
    // Ten seconds fed make 480000 samples; the file keeps 288000 (6 s) ending 12000 samples (0.25
    // s) before the newest, so its last frame is sine sample 480000 − 1 − 12000.
    EXPECT_EQ(reader->lengthInSamples, 288000);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    juce::AudioBuffer<float> read(2, 1);
    reader->read(&read, 0, 1, 288000 - 1, true, true);
    const int newest = 480000 - 1 - 12000;
    EXPECT_FLOAT_EQ(read.getSample(0, 0), 0.5f * std::sin(0.01f * static_cast<float>(newest)));
    EXPECT_TRUE(folder.getChildFile("Zorvek-live-info.txt")
                    .loadFileAsString()
                    .contains("capturedSamples=288000\r\n"));

    juce::MemoryBlock input, output;
    ASSERT_TRUE(folder.getChildFile("Zorvek-live-input.wav").loadFileAsData(input));
    ASSERT_TRUE(folder.getChildFile("Zorvek-live-output.wav").loadFileAsData(output));
    EXPECT_TRUE(input == output) << "the same samples went to both sides";
}

TEST_F(AudioDiagnosticsTest, AFolderNamedCaptureEnableDoesNotArm)
{
    // Only a file arms capture: a directory of that name leaves it off with length 0.
    folder.getChildFile("capture.enable").createDirectory();
    diagnostics->notePrepare(48000.0, 480, 2, 2, 16, "Unknown");
    EXPECT_FALSE(diagnostics->isCaptureArmed());
    EXPECT_EQ(diagnostics->getCaptureLength(), 0);
}
// A capture that cannot be written completely, here for want of space (the process may not grow a
// file past 100 kB, as on a nearly full disk), leaves the earlier capture as it was.
TEST_F(AudioDiagnosticsTest, ACaptureThatCannotBeWrittenKeepsTheEarlierOne)
{
    folder.getChildFile("capture.enable").replaceWithText("on");
    diagnostics->notePrepare(48000.0, 480, 2, 2, 16, "Unknown");
    // A first 2 s capture is written and its three files kept for comparison.
    captureSeconds(2.0, 0.5f);
    diagnostics->writeCaptureFiles();
    const juce::StringArray names{
        "Zorvek-live-input.wav", "Zorvek-live-output.wav", "Zorvek-live-info.txt"};
    std::vector<juce::MemoryBlock> earlier;
    for (const auto& fileName : names)
    {
        earlier.emplace_back();
        ASSERT_TRUE(folder.getChildFile(fileName).loadFileAsData(earlier.back())) << fileName;
    }

    // Eight more seconds at another amplitude make the next capture differ from the kept one.
    captureSeconds(8.0, 0.25f);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Files may not grow past 100000 bytes; SIGXFSZ is ignored so a write over the limit fails
    // instead of ending the process.
    small.rlim_cur = 100000;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    diagnostics->writeCaptureFiles();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    for (int i = 0; i < names.size(); ++i)
    {
        juce::MemoryBlock now;
        ASSERT_TRUE(folder.getChildFile(names[i]).loadFileAsData(now)) << names[i];
        EXPECT_TRUE(now == earlier[static_cast<std::size_t>(i)]) << names[i];
    }
    // No partly written file is left beside the three outputs.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles),
              names.size() + 1 /* capture.enable */ + 1 /* the log */);

    // With the limit lifted, the same capture writes in full: 6 s, 288000 samples.
    diagnostics->writeCaptureFiles();
    EXPECT_TRUE(
        folder.getChildFile(names[2]).loadFileAsString().contains("capturedSamples=288000"));
}
} // namespace

#include "processor/diagnostics/AudioDiagnostics.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using zorvek::AudioDiagnostics;
using zorvek::test::TemporaryFolder;

// A CLAP host runs prepare on its main thread while the module's timers run on another. Here the
// host thread prepares again and again, at changing rates, feeding blocks between its prepares as
// its audio thread would; meanwhile this thread, in the timer's place, keeps writing capture files
// and reports. Built with ThreadSanitizer this shows any data race between the two; in every build
// the last written input and output files must hold the same samples.
TEST(AudioDiagnosticsThreads, PrepareOnTheHostThreadWhileTheTimerWritesCaptures)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder folder;
    ASSERT_TRUE(folder.get().getChildFile("capture.enable").replaceWithText("on"));
    AudioDiagnostics diagnostics("Zorvek", folder.get());

    constexpr int blockSize = 480;
    constexpr int prepares = 4;
    // A capture needs 1.5 s; then the host goes on until the timer has written a few (the ring
    // holds 8 s, a bound it stays well below).
    constexpr int blocksBeforeCapture = 160;
    constexpr int maxBlocksPerPrepare = 600;
    constexpr int capturesPerPrepare = 3;
    // A real audio thread keeps to the pace of the audio; unpaced, a stalled timer thread would let
    // this one lap the ring during a copy (the copy then skips the round).
    constexpr int maxBlocksPerTimerRound = 100;
    std::atomic<int> timerRounds{0};
    std::atomic<bool> hostDone{false};
    std::thread host([&] {
        juce::AudioBuffer<float> block(2, blockSize);
        int sample = 0;
        int pacedRound = timerRounds.load();
        int blocksInRound = 0;
        auto keepPace = [&] {
            while (blocksInRound >= maxBlocksPerTimerRound && timerRounds.load() == pacedRound)
                std::this_thread::yield();
            if (timerRounds.load() != pacedRound)
            {
                pacedRound = timerRounds.load();
                blocksInRound = 0;
            }
            ++blocksInRound;
        };
        for (int p = 0; p < prepares; ++p)
        {
            diagnostics.notePrepare(p % 2 == 0 ? 48000.0 : 44100.0, blockSize, 2, 2, 16, "Unknown");
            int roundsBefore = timerRounds.load();
            for (int b = 0; b < maxBlocksPerPrepare; ++b)
            {
                if (b < blocksBeforeCapture)
                    roundsBefore = timerRounds.load();
                else if (timerRounds.load() - roundsBefore >= capturesPerPrepare)
                    break;
                keepPace();
                for (int i = 0; i < blockSize; ++i, ++sample)
                    for (int channel = 0; channel < 2; ++channel)
                        block.setSample(
                            channel, i, 0.5f * std::sin(0.001f * static_cast<float>(sample)));
                diagnostics.recordInputBlock(block);
                diagnostics.recordProcessedBlock(block, 0.0);
            }
        }
        hostDone = true;
    });

    while (!hostDone.load())
    {
        diagnostics.writeCaptureFiles();
        diagnostics.timerCallback();
        ++timerRounds;
    }
    host.join();

    juce::MemoryBlock input, output;
    ASSERT_TRUE(folder.get().getChildFile("Zorvek-live-input.wav").loadFileAsData(input));
    ASSERT_TRUE(folder.get().getChildFile("Zorvek-live-output.wav").loadFileAsData(output));
    EXPECT_TRUE(input == output);
}
} // namespace

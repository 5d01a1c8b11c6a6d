#pragma once

namespace zorvek
{
/** What the audio chain and its model slots are prepared for, in the manner of
    juce::dsp::ProcessSpec. */
struct ChainSpec
{
    /** The host's sample rate in Hz. */
    double sampleRate;
    /** The largest host block, in samples. */
    int maximumBlockSize;
    /** Channels to build paths, models and converter pairs for: the processor's output count. */
    int numChannels;
};
} // namespace zorvek

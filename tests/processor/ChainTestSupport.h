#pragma once

#include "processor/AudioChain.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <ostream>

namespace zorvek::test
{
/** The three paths the switches choose between. */
enum class Path
{
    effect,
    buffered,
    dry
};

/** Names a path in test output. */
inline void PrintTo(Path path, std::ostream* os)
{
    *os << (path == Path::effect ? "effect" : path == Path::buffered ? "buffered" : "dry");
}

/** The switch states under which path is heard, as the synchronised parameters leave them. */
inline SwitchStates switchesFor(Path path)
{
    return {path != Path::effect, path == Path::dry, path == Path::buffered};
}

/** A deterministic test signal of numChannels x numSamples in roughly +-0.5. */
inline juce::AudioBuffer<float> noise(int numChannels, int numSamples, int seed = 1)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(channel, i, random.nextFloat() - 0.5f);
    return buffer;
}

/** Checks that every channel of the output from sample from on is the input exactly latency samples
    late (output channel 1 against input channel inputChannelFor1). */
inline void expectDelayedCopy(const juce::AudioBuffer<float>& output,
                              const juce::AudioBuffer<float>& input,
                              int latency,
                              int from,
                              int inputChannelFor1 = 1)
{
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        for (int i = from; i < output.getNumSamples(); ++i)
        {
            const int source = channel == 1 ? inputChannelFor1 : channel;
            const float expected = i < latency ? 0.0f : input.getSample(source, i - latency);
            ASSERT_EQ(output.getSample(channel, i), expected)
                << "channel " << channel << " sample " << i;
        }
}

/** Runs a copy of the input through processBlock(juce::AudioBuffer<float>&) in blocks of the given
    size, each referring to the copy's channels; returns the copy. */
template <typename ProcessBlock>
juce::AudioBuffer<float>
processInBlocks(const juce::AudioBuffer<float>& input, int blockSize, ProcessBlock&& processBlock)
{
    juce::AudioBuffer<float> output(input);
    for (int offset = 0; offset < input.getNumSamples(); offset += blockSize)
    {
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(),
                                       output.getNumChannels(),
                                       offset,
                                       juce::jmin(blockSize, input.getNumSamples() - offset));
        processBlock(block);
    }
    return output;
}

/** Runs a whole signal through the chain in blocks of the given size with fixed controls. */
inline juce::AudioBuffer<float> processInBlocks(AudioChain& chain,
                                                const juce::AudioBuffer<float>& input,
                                                int blockSize,
                                                const ChainControls& controls)
{
    return processInBlocks(
        input, blockSize, [&](juce::AudioBuffer<float>& block) { chain.process(block, controls); });
}
} // namespace zorvek::test

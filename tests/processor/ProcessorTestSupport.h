#pragma once

#include "processor/ZorvekProcessor.h"
#include "tests/processor/ParameterIdList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace zorvek::test
{
/** Sets a parameter by ID to a value in its own range, notifying the host. */
inline void setParameter(ZorvekProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

/** The raw value of a parameter. */
inline float valueOf(const ZorvekProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

/** The three paths the switches choose between. */
enum class Path
{
    effect,
    buffered,
    dry
};

/** Sets buffered bypass, footswitch and host bypass, in that order, so that path is heard. */
inline void selectPath(ZorvekProcessor& processor, Path path)
{
    setParameter(processor, "bufferedBypass", path == Path::buffered ? 1.0f : 0.0f);
    setParameter(processor, "footswitch", path == Path::effect ? 0.0f : 1.0f);
    setParameter(processor, "bypass", path == Path::dry ? 1.0f : 0.0f);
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

/** Runs a whole signal through processBlock in blocks of the given size; returns the output. */
inline juce::AudioBuffer<float> processInBlocks(ZorvekProcessor& processor,
                                                const juce::AudioBuffer<float>& input,
                                                int blockSize,
                                                bool bypassed = false)
{
    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    for (int offset = 0; offset < input.getNumSamples(); offset += blockSize)
    {
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(),
                                       output.getNumChannels(),
                                       offset,
                                       juce::jmin(blockSize, input.getNumSamples() - offset));
        if (bypassed)
            processor.processBlockBypassed(block, midi);
        else
            processor.processBlock(block, midi);
    }
    return output;
}
} // namespace zorvek::test

#pragma once

#include "processor/ZorvekProcessor.h"
#include "tests/processor/ChainTestSupport.h"
#include "tests/support/ParameterIdList.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

/** Runs a whole signal through processBlock (or processBlockBypassed) in blocks of the given size;
    returns the output. */
inline juce::AudioBuffer<float> processInBlocks(ZorvekProcessor& processor,
                                                const juce::AudioBuffer<float>& input,
                                                int blockSize,
                                                bool bypassed = false)
{
    juce::MidiBuffer midi;
    return processInBlocks(input, blockSize, [&](juce::AudioBuffer<float>& block) {
        if (bypassed)
            processor.processBlockBypassed(block, midi);
        else
            processor.processBlock(block, midi);
    });
}
} // namespace zorvek::test

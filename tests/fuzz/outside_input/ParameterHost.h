#pragma once

#include "processor/ParameterIds.h"
#include "processor/ZorvekProcessor.h"
#include "processor/state/HostState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorvek::fuzz
{
/** Just enough of an audio processor to own the product's parameter tree, restored and saved with
    the processor's own host state functions. */
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost()
        : tree(*this, nullptr, ParameterIds::stateType, ZorvekProcessor::createParameterLayout())
    {}

    bool restore(const void* data, std::size_t numBytes)
    {
        juce::String whyNot;
        return restoreHostState(data, numBytes, tree, deviceName, whyNot);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        writeHostState(tree, deviceName.get(), block);
        return block;
    }

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override { destination = save(); }
    void setStateInformation(const void* data, int sizeInBytes) override
    {
        restore(data, static_cast<std::size_t>(std::max(sizeInBytes, 0)));
    }

    juce::AudioProcessorValueTreeState tree;
    GuardedString deviceName;
};
} // namespace zorvek::fuzz

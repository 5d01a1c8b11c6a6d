#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorvek::test
{
/** An audio processor that does nothing but own a parameter tree of state type "PARAMETERS", for
    tests of code that works on the tree without the rest of the plug-in. */
class ParameterTreeHost : public juce::AudioProcessor
{
public:
    explicit ParameterTreeHost(juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : parameters(*this, nullptr, "PARAMETERS", std::move(layout))
    {}

    const juce::String getName() const override { return "ParameterTreeHost"; }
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
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
};
} // namespace zorvek::test

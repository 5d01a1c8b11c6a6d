#include "processor/ZorvekProcessor.h"

namespace zorvek
{
ZorvekProcessor::ZorvekProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{}
} // namespace zorvek

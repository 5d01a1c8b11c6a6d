#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorvek::test
{
/** The processor's parameter of that name, or nullptr: a hosted module shows names, not IDs. */
inline juce::AudioProcessorParameter* findParameter(juce::AudioProcessor& processor,
                                                    const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}
} // namespace zorvek::test

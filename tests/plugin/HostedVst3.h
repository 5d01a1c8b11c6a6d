#pragma once

// The built Zorvek.vst3 through JUCE's own VST3 hosting, as a host opens it.

#include "tests/plugin/BuiltModules.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zorvek::test
{
/** A new instance of the variant's Zorvek.vst3, or nullptr when the bundle offers no single
    plug-in or it cannot be made. [message thread] */
inline std::unique_ptr<juce::AudioPluginInstance> createVst3Instance(juce::VST3PluginFormat& format,
                                                                     const BuiltVariant& variant,
                                                                     double sampleRate = 48000.0,
                                                                     int blockSize = 512)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, variant.vst3);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
}
} // namespace zorvek::test

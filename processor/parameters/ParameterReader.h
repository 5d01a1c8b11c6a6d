#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zorvek
{
/** Reads one parameter's raw value on the audio thread. A host can send, and a saved state can
   hold, non-finite values; those read as the parameter's default, and every value is clamped to the
    parameter's range, so the chain never sees a value outside it. */
class ParameterReader
{
public:
    ParameterReader() = default;

    /** Binds to a parameter of the tree; a missing ID leaves the reader on a constant 0.
        [message thread] */
    ParameterReader(juce::AudioProcessorValueTreeState& tree, const char* parameterId);

    /** The value in the parameter's own range. [any thread] */
    float read() const noexcept;

    /** A switch parameter counts as on at 0.5 and above. [any thread] */
    bool isOn() const noexcept { return read() >= 0.5f; }

    /** Sanitises a raw value against a default and a range. [any thread] */
    static float sanitise(float raw, float defaultValue, float minimum, float maximum) noexcept;

private:
    std::atomic<float>* raw = nullptr;
    float defaultValue = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
};
} // namespace zorvek

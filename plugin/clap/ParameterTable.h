#pragma once

#include "plugin/clap/abi/ClapParams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace zorvek::clap
{
/** The processor's parameters as CLAP sees them: ids, flags and plain ranges.

    Plain values are the parameter's own range (a juce::RangedAudioParameter's normalisable range,
    0 to 1 for any other parameter). Built once after the processor exists; lookups allocate
    nothing and are safe on the audio thread. */
class ParameterTable
{
public:
    /** One parameter. */
    struct Entry
    {
        clap_id id = kClapInvalidId;
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::RangedAudioParameter* ranged = nullptr;
        clap_param_info_flags flags = 0;
        double minValue = 0.0;
        double maxValue = 1.0;
        double defaultValue = 0.0;
    };

    /** Lists the processor's parameters in its order. Allocates. [main thread] */
    void build(juce::AudioProcessor& processor);

    /** Number of parameters. [any thread] */
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(entries.size()); }
    /** The entry at index, or nullptr. [any thread] */
    const Entry* atIndex(std::uint32_t index) const noexcept;
    /** The entry of a CLAP id, or nullptr; binary search. [any thread] */
    const Entry* find(clap_id id) const noexcept;
    /** Position of an entry in the processor's parameter order. [any thread] */
    std::uint32_t indexOf(const Entry& entry) const noexcept
    {
        return static_cast<std::uint32_t>(&entry - entries.data());
    }

    /** Plain value of a normalised value. [any thread] */
    static double toPlain(const Entry& entry, float normalised) noexcept;
    /** Normalised value of a plain value, clamped to the range. [any thread] */
    static float toNormalised(const Entry& entry, double plain) noexcept;

    /** Fills the host's info record. [main thread] */
    static void fillInfo(const Entry& entry, clap_param_info_t& info) noexcept;

private:
    std::vector<Entry> entries;
    std::vector<std::pair<clap_id, std::uint32_t>> byId;
};

/** Copies UTF-8 text into a fixed buffer, cut at a character boundary, always terminated. */
void copyText(const juce::String& text, char* destination, std::size_t capacity) noexcept;
} // namespace zorvek::clap

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvek
{
/** The largest user preset file read; a preset holds a name and three numbers. */
inline constexpr std::uint64_t maxPresetFileBytes = 65536;
/** The deepest JSON nesting read; a preset has two levels. */
inline constexpr int maxPresetDepth = 32;

/** The knob values of a preset document, normalised and clamped to 0..1. */
struct PresetValues
{
    float rate = 0.5f;
    float depth = 0.5f;
    std::optional<float> wave; ///< only when the document has one
};

/** The bytes of a user preset file, when they may go to the JSON parser: a regular file (a link
    counts by what it points to) of at most maxPresetFileBytes, clean UTF-8, nested at most
    maxPresetDepth deep. Otherwise nothing, with a short reason for the log in whyNot. Touches the
    file system. [message thread] */
std::optional<std::string> readPresetFile(const juce::File& file, juce::String& whyNot);

/** The "name" string of a preset document; empty on any error. [any thread] */
juce::String readPresetName(const char* data, std::size_t numBytes);

/** The knob values of a preset document: "rate" and "depth" default to 0.5. Nothing when the
    document does not parse, is not an object, lacks "params", or holds a value that is not a
    number. [any thread] */
std::optional<PresetValues> readPresetValues(const char* data, std::size_t numBytes);
} // namespace zorvek

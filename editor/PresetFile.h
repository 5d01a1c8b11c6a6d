#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string>

namespace zorvek
{
/** The knob values of a preset document, normalised and clamped to 0..1. */
struct PresetValues
{
    float rate = 0.5f;
    float depth = 0.5f;
    std::optional<float> wave; ///< only when the document has one
};

/** The bytes of a user preset file: a regular file (a link counts by what it points to), opened
    without blocking, of at most outsideDocumentLimits.maxBytes. Otherwise nothing, with a short
   reason for the log in whyNot. Touches the file system. [message thread] */
std::optional<std::string> readPresetFile(const juce::File& file, juce::String& whyNot);

/** The "name" string of a preset document; empty on any error. The document is read by
    readOutsideJson within outsideDocumentLimits; when it is refused there and whyNot is given, the
    reason goes there. [any thread] */
juce::String readPresetName(const char* data, std::size_t numBytes, juce::String* whyNot = nullptr);

/** The knob values of a preset document: "rate" and "depth" default to 0.5. Nothing when the
    document is refused (with the reason in whyNot, when given), is not an object, lacks "params",
    has a "params" that is not an object, or holds a value that is not a number. [any thread] */
std::optional<PresetValues>
readPresetValues(const char* data, std::size_t numBytes, juce::String* whyNot = nullptr);
} // namespace zorvek

#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace zorvek
{
/** The deepest element nesting read; the processor writes two levels. */
inline constexpr int maxHostStateDepth = 32;
/** The most elements read; the processor writes nine. */
inline constexpr int maxHostStateElements = 1024;
/** The longest attribute value read, and the most character data, in bytes of UTF-8: far above
    the longest device name the processor writes (256 characters). */
inline constexpr std::size_t maxHostStateTextBytes = 256 * 1024;

/** What a restore takes from the host state's XML. */
struct HostStateXml
{
    /** A child element of the root: its "id" and "value" attributes, empty when absent. */
    struct Child
    {
        juce::String id;
        juce::String value;
    };

    juce::String deviceName;     ///< the root's "lastCalibratedDeviceName", empty when absent
    std::vector<Child> children; ///< in document order
};

/** Reads host state XML (UTF-8 text without a zero byte) with expat, which keeps its element
    stack on the heap, within maxHostStateDepth, maxHostStateElements and maxHostStateTextBytes.
    The root element must be rootTag. A document type (so any entity), an encoding other than
    UTF-8, and anything expat finds malformed are refused; character references the framework
    writes for control characters are read as it reads them. On refusal returns nothing and puts a
    short reason for the log in whyNot, never quoting the text. Allocates. [any thread] */
std::optional<HostStateXml> readHostStateXml(const char* text,
                                             std::size_t numBytes,
                                             const juce::String& rootTag,
                                             juce::String& whyNot);
} // namespace zorvek

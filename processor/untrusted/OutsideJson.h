#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace zorvek
{
/** What one JSON text from outside may hold. */
struct JsonLimits
{
    std::size_t maxBytes;       ///< the whole text
    int maxDepth;               ///< arrays and objects inside one another; a flat object is 1
    std::size_t maxStringBytes; ///< one string or member name, in UTF-8 after its escapes
};

/** The limits of the small JSON documents from outside: a user's preset file, the calibration file
    and the update check's answer. Each holds a few short members two or three levels deep; these
    leave room far beyond that, and bound what a hostile document can cost. */
inline constexpr JsonLimits outsideDocumentLimits{65536, 32, 16384};

/** Reads JSON text from outside (user files, network answers) into a juce::var, without
    recursion: nlohmann JSON's lexer and event parser drive a builder that keeps its own stack and
    checks the limits before the value they would exceed is built.

    Only strict JSON is read: one value with white space around it and an optional UTF-8 byte-order
    mark before it. Single-quoted strings, comments, trailing commas, NaN and Infinity, a leading
    plus, hexadecimal numbers, lone surrogate escapes and bytes that are not UTF-8 are refused.
    Integers that an int holds read as int, those an int64 holds as int64, larger ones as the
    nearest double; other numbers read as double, and one beyond a double's range is refused.
    Of a member named twice, the last one counts (as juce::DynamicObject keeps it).

    Returns nothing on refusal and stores a short reason in whyNot ("larger than 65536 bytes",
    "nested deeper than 32 levels", "holds a string longer than 16384 bytes", "holds a zero
    character", "holds an empty member name", "holds a number beyond a double's range", or "not JSON
    (byte 12: ...)"); the reason never quotes the text. Allocates the value. [any thread] */
std::optional<juce::var> readOutsideJson(const char* data,
                                         std::size_t numBytes,
                                         const JsonLimits& limits,
                                         juce::String& whyNot);
} // namespace zorvek

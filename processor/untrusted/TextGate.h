#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvek
{
/** Cheap checks that run over text from outside (host state, files in the user's folders, network
    answers) before any recursive parser sees it. Each is one linear pass with no allocation, so a
    hostile input costs no more than its length. [any thread] */

/** True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
    U+10FFFF) and hold no zero byte, which would cut the text short for JUCE's string classes. */
bool isCleanUtf8(const char* data, std::size_t numBytes) noexcept;

/** True when no JSON array or object nests deeper than maxDepth. Brackets inside strings do not
    count; whether the text is otherwise valid JSON is left to the parser. */
bool jsonNestingWithin(const char* data, std::size_t numBytes, int maxDepth) noexcept;

/** True when every number outside JSON strings fits JUCE's JSON parser, which gathers a number's
    digits in a signed 64-bit value (so at most 18 in a row) and its exponent in an int (at most 9
    digits). */
bool jsonNumbersFit(const char* data, std::size_t numBytes) noexcept;

/** True when every minus sign outside JSON strings is followed at once by a digit. JUCE's JSON
    parser reads whatever follows a minus as digits, a string's quote and contents included, and
    overflows on them. */
bool jsonSignsStartNumbers(const char* data, std::size_t numBytes) noexcept;

enum class TextSyntax
{
    json
};

/** What the gate allows through. */
struct TextLimits
{
    std::size_t maxBytes;
    int maxDepth;
};

/** Runs the checks in order of cost, and for each syntax the markup its JUCE parser cannot take
    (overlong numbers or a lone minus sign in JSON). Returns an empty optional when the text may go
    to the parser, else a short reason for the log ("larger than 65536 bytes", "not valid UTF-8",
    "nested deeper than 32 levels", "holds an overlong number", "holds a sign without a number");
    the reason never quotes the text. */
std::optional<juce::String>
refuseOutsideText(const char* data, std::size_t numBytes, TextSyntax syntax, TextLimits limits);

/** Reads a file from outside that must be small: only a regular file (not a folder, FIFO or device;
    a link counts by what it points to) of at most maxBytes is read, in bounded chunks, and a file
    that grows past the cap while being read is refused too. On refusal returns nothing and, when
    whyNot is given, stores a short reason; a missing file gives the reason "missing". Touches the
    file system; never the audio thread. */
std::optional<std::string> readSmallRegularFile(const juce::File& file,
                                                std::uint64_t maxBytes,
                                                juce::String* whyNot = nullptr);
} // namespace zorvek

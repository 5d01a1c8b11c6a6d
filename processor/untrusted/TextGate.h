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

/** True when no XML element nests deeper than maxDepth. Declarations, comments, CDATA sections and
    quoted attribute values are skipped; an unterminated construct or a stray closing tag counts as
    too deep, since the parser could only reject it. */
bool xmlNestingWithin(const char* data, std::size_t numBytes, int maxDepth) noexcept;

enum class TextSyntax
{
    json,
    xml
};

/** What the gate allows through. */
struct TextLimits
{
    std::size_t maxBytes;
    int maxDepth;
};

/** Runs the three checks in order of cost. Returns an empty optional when the text may go to the
    parser, else a short reason for the log ("larger than 65536 bytes", "not valid UTF-8", "nested
    deeper than 32 levels"); the reason never quotes the text. */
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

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

/** True when no XML element nests deeper than maxDepth. Declarations, comments, CDATA sections and
    quoted attribute values are skipped; an unterminated construct or a stray closing tag counts as
    too deep, since the parser could only reject it. */
bool xmlNestingWithin(const char* data, std::size_t numBytes, int maxDepth) noexcept;

/** True when the text holds a document type declaration. JUCE's XML parser expands the entities
    such a declaration defines recursively and without limit, so outside XML may not carry one. */
bool xmlDeclaresDocumentType(const char* data, std::size_t numBytes) noexcept;

/** True when a processing instruction ("<?...?>") stands anywhere but at the start of the text.
    JUCE's XML parser loops forever on one inside an element that text follows. */
bool xmlHasLateProcessingInstruction(const char* data, std::size_t numBytes) noexcept;

/** True when every character reference ("&#65;", "&#x41;") names a Unicode character (not 0, not a
    surrogate, at most U+10FFFF) in at most 7 decimal or 6 hexadecimal digits. JUCE's XML parser
    gathers the digits in an int that more overflow, and puts any other value into its text as bytes
    that are not UTF-8, which would then be saved again. */
bool xmlCharacterReferencesValid(const char* data, std::size_t numBytes) noexcept;

enum class TextSyntax
{
    xml
};

/** What the gate allows through. */
struct TextLimits
{
    std::size_t maxBytes;
    int maxDepth;
};

/** Runs the checks in order of cost, and for each syntax the markup its JUCE parser cannot take
    (a document type, a late processing instruction or an invalid character reference in XML).
    Returns an empty optional when the text may go to the parser, else a short reason for the log
    ("larger than 65536 bytes", "not valid UTF-8", "nested deeper than 32 levels", "declares a
    document type", "holds a processing instruction past its start", "holds an invalid character
    reference"); the reason never quotes the text. */
std::optional<juce::String>
refuseOutsideText(const char* data, std::size_t numBytes, TextSyntax syntax, TextLimits limits);

/** Reads a file from outside that must be small: only a regular file (not a folder, FIFO or device;
    a link counts by what it points to) of at most maxBytes is read, in bounded chunks, and a file
    that grows past the cap while being read is refused too. The open and every read return
    without waiting: the type is checked on the path before the open (so a device is not opened at
    all) and again on the opened file, which settles it. On refusal returns nothing and, when whyNot
   is given, stores a short reason; a missing file gives the reason "missing". Touches the file
   system; never the audio thread. */
std::optional<std::string> readSmallRegularFile(const juce::File& file,
                                                std::uint64_t maxBytes,
                                                juce::String* whyNot = nullptr);
} // namespace zorvek

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvek
{
/** JUCE's XML writer puts every character it does not print as a decimal reference ("&#1;"),
    control characters and U+FFFE/U+FFFF included, which XML 1.0 forbids and a conforming parser
    refuses. These two functions carry such references through one unchanged.

    markForbiddenReferences copies the text with each such reference (decimal or hexadecimal,
    leading zeros allowed) replaced by a mark character (U+10FFFD, private use) and an ASCII letter
    that names the character; a mark that stands in the text itself, raw or as a reference, is
    doubled. Only references change, so the parse sees the same markup; the copy is at most twice
    as long as the text. Allocates. [any thread] */
std::string markForbiddenReferences(const char* text, std::size_t numBytes);

/** Undoes markForbiddenReferences on a value a parser read from the marked text (UTF-8): a mark
    and its letter become the character, two marks one mark. Allocates. [any thread] */
std::string unmarkForbiddenReferences(std::string_view value);
} // namespace zorvek

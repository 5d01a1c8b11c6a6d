#pragma once

#include <cstddef>

namespace zorvek
{
/** True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points above
    U+10FFFF) and hold no zero byte, which would cut the text short for JUCE's string classes. One
    linear pass with no allocation. [any thread] */
bool isCleanUtf8(const char* data, std::size_t numBytes) noexcept;
} // namespace zorvek

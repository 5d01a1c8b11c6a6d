#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{
/** True for a well-formed "https://" address that is safe to hand to a browser: a host name (with
    an optional port) and then only unreserved and reserved URL characters, "%" escapes included,
    but no quote, "$", backtick, backslash, blank or control character, and no user name before
    the host. At most 2048 bytes. [any thread] */
bool isSafeDownloadAddress(const juce::String& address);

/** True when every character may stand in the path, query or fragment of an address as
    isSafeDownloadAddress accepts it. [any thread] */
bool hasOnlySafeUrlCharacters(const juce::String& text);
} // namespace ostrel

#pragma once

#include "processor/state/GuardedString.h"
#include "processor/state/HostStateXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

namespace zorvek
{
/** The largest host state block read: far above the few hundred bytes the processor writes, far
    below what would stall a restore. */
inline constexpr std::size_t maxHostStateBytes = 1 << 20;

/** Writes the parameter tree in the framework's binary XML ("VC2!", the text's length as 32-bit
    little-endian, the text, a zero byte) with the device name, cut (limitDeviceName), as the root's
    "lastCalibratedDeviceName". [any thread] */
void writeHostState(juce::AudioProcessorValueTreeState& tree,
                    const juce::String& deviceName,
                    juce::MemoryBlock& destination);

/** Restores a block written by writeHostState into the tree and the device name and returns true.
    The block must be at most maxHostStateBytes, longer than its header, start with the magic and
    have a positive length field; its text is read as the framework reads it (the stored length cut
    to the bytes given, up to the first zero byte), must be clean UTF-8 and is parsed by
    readHostStateXml, whose root must be the tree's state type. Anything else changes nothing,
    returns false and puts a short reason for the log in whyNot (never the block's text). A value
    that is not a finite float (or no number at all) becomes its parameter's default; only the
    parameters' values are kept, and the device name is cut (limitDeviceName). Allocates.
    [any thread] */
bool restoreHostState(const void* data,
                      std::size_t numBytes,
                      juce::AudioProcessorValueTreeState& tree,
                      GuardedString& deviceName,
                      juce::String& whyNot);
} // namespace zorvek

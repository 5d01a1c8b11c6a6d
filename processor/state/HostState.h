#pragma once

#include "processor/GuardedString.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

namespace zorvek
{
/** The largest host state block read: far above the few hundred bytes the processor writes, far
    below what would stall a restore. */
inline constexpr std::size_t maxHostStateBytes = 1 << 20;
/** The deepest element nesting read; the processor writes two levels. */
inline constexpr int maxHostStateDepth = 32;

/** Writes the parameter tree in the framework's binary XML ("VC2!", the text's length as 32-bit
    little-endian, the text, a zero byte) with the device name, cut (limitDeviceName), as the root's
    "lastCalibratedDeviceName". [any thread] */
void writeHostState(juce::AudioProcessorValueTreeState& tree,
                    const juce::String& deviceName,
                    juce::MemoryBlock& destination);

/** Restores a block written by writeHostState into the tree and the device name and returns true.
    Before the XML parser sees anything the block must be at most maxHostStateBytes, start with the
    magic, have a length field that fits the bytes given (text and terminating zero), and hold clean
    UTF-8 nested at most maxHostStateDepth deep without a document type; the XML's root must be the
    tree's state type. Anything else changes nothing, returns false and puts a short reason for the
    log in whyNot (never the block's text). A value that is not a finite float (or no number at
    all) becomes its parameter's default; only the parameters' values are kept, and the device
    name is cut (limitDeviceName). Allocates. [any thread] */
bool restoreHostState(const void* data,
                      std::size_t numBytes,
                      juce::AudioProcessorValueTreeState& tree,
                      GuardedString& deviceName,
                      juce::String& whyNot);
} // namespace zorvek

#pragma once

#include <juce_core/juce_core.h>

namespace zorvek
{
/** A string that one thread may replace while another reads it: every access copies under a lock,
    so no reader ever holds text that a writer frees. Not for the audio thread. [any thread] */
class GuardedString
{
public:
    GuardedString() = default;

    juce::String get() const
    {
        const juce::ScopedLock hold(lock);
        return text;
    }

    void set(const juce::String& newText)
    {
        const juce::ScopedLock hold(lock);
        text = newText;
    }

    GuardedString& operator=(const juce::String& newText)
    {
        set(newText);
        return *this;
    }

    operator juce::String() const { return get(); }

    GuardedString(const GuardedString&) = delete;
    GuardedString& operator=(const GuardedString&) = delete;

private:
    juce::CriticalSection lock;
    juce::String text;
};
} // namespace zorvek

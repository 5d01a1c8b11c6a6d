#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's Linux message loop step; runDispatchLoopUntil is compiled out of plug-in builds.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zorvek::test
{
/** Runs the message loop on the calling (message) thread for about the given time, so timers,
    async updates and posted calls get delivered. */
inline void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    do
    {
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounter() < end);
}

/** Pumps messages until the condition holds or the time runs out; returns the condition. */
template <typename Condition>
bool pumpMessagesUntil(Condition condition, int timeoutMilliseconds = 5000)
{
    const auto end =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}
} // namespace zorvek::test

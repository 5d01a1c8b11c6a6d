#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace zorvek::clap
{
/** Runs JUCE's message loop on a thread of the module's own, so that timers, async calls and the
    editor work whatever the host offers. The thread sleeps while there is nothing to dispatch.
   Shared by all instances through a juce::SharedResourcePointer: the first instance starts JUCE and
   the loop, the last one stops them. */
class MessageThread : private juce::Thread
{
public:
    /** Initialises JUCE and starts the loop; returns once the thread is the message thread. */
    MessageThread();
    /** Stops the loop and shuts JUCE down. */
    ~MessageThread() override;

    /** Runs fn on the message thread and waits for it; runs it at once when called there.
        Allocates. [any thread but the audio thread] */
    static void runSynchronously(const std::function<void()>& fn);

private:
    void run() override;
    /** Hands JUCE the window events Xlib already holds, which no poll reports. [message thread] */
    static void dispatchEventsAlreadyRead();

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    juce::WaitableEvent started;
};
} // namespace zorvek::clap

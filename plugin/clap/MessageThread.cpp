#include "plugin/clap/MessageThread.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// Defined by JUCE's Linux event loop; dispatches whatever is ready (messages, timers, X11 events),
// and first sleeps until something is unless told to return at once.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zorvek::clap
{
MessageThread::MessageThread()
    // Linux keeps thread names of at most 15 characters and ignores longer ones.
    : juce::Thread("Zorvek messages")
    , juceInitialiser(std::make_unique<juce::ScopedJuceInitialiser_GUI>())
{
    startThread(juce::Thread::Priority::high);
    started.wait(10000);
}

MessageThread::~MessageThread()
{
    signalThreadShouldExit();
    // The loop sleeps until a message arrives: this one only wakes it to see the exit flag.
    juce::MessageManager::callAsync([] {});
    stopThread(-1);
    // JUCE shuts down on the thread that owns it from now on.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    juceInitialiser.reset();
}

void MessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    started.signal();

    // Each call sleeps in the event loop's poll until something is ready (a posted message, and
    // timer ticks come as messages from JUCE's timer thread, or an X11 event), dispatches it and
    // returns.
    while (!threadShouldExit())
    {
        juce::dispatchNextMessageOnSystemQueue(false);
        dispatchEventsAlreadyRead();
    }
}

void MessageThread::dispatchEventsAlreadyRead()
{
    // A round trip to the X server made outside JUCE's X callback (a paint, a pointer query) moves
    // any input that arrived meanwhile off the socket into Xlib's own queue.
    // The poll sees an empty socket then, and a click or a key would wait for the next event to
    // arrive. Every descriptor's callback returns at once when it has nothing to do.
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
}

void MessageThread::runSynchronously(const std::function<void()>& fn)
{
    auto* manager = juce::MessageManager::getInstance();
    if (manager->isThisTheMessageThread())
    {
        fn();
        return;
    }

    manager->callFunctionOnMessageThread(
        [](void* context) -> void* {
            (*static_cast<const std::function<void()>*>(context))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&fn));
}
} // namespace zorvek::clap

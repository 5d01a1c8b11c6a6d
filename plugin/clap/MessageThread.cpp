#include "plugin/clap/MessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// Defined by JUCE's Linux event loop; dispatches whatever is ready (messages, timers, X11 events).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace zorvek::clap
{
namespace
{
constexpr int idleWaitMs = 1;
}

MessageThread::MessageThread()
    : juce::Thread("Zorvek CLAP message thread")
    , juceInitialiser(std::make_unique<juce::ScopedJuceInitialiser_GUI>())
{
    startThread(juce::Thread::Priority::high);
    started.wait(10000);
}

MessageThread::~MessageThread()
{
    signalThreadShouldExit();
    wakeUp.signal();
    stopThread(-1);
    // JUCE shuts down on the thread that owns it from now on.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    juceInitialiser.reset();
}

void MessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    started.signal();

    while (!threadShouldExit())
    {
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            wakeUp.wait(idleWaitMs);
    }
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

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ostrel
{
/** A one-shot HTTP GET on a worker thread of its own ("Ostrel HTTP").

    The request starts in the constructor. The body reaches the callback on the message thread, at
    most once, and only if the object is not being destroyed by then; a message already posted still
    runs, so the callback's owner must guard its own lifetime. Destruction cancels a live transfer
   and waits at most 4 s for the thread. */
class AsyncHttpGet : public juce::Thread
{
public:
    using Callback = std::function<void(bool ok, juce::String body)>;

    /** Starts the GET. [message thread] */
    AsyncHttpGet(juce::URL url, Callback callback);
    /** Cancels the transfer and stops the thread. [message thread] */
    ~AsyncHttpGet() override;

    void run() override;

private:
    juce::URL url;
    int timeoutMs = 8000;
    Callback callback;
    juce::CriticalSection streamLock;
    juce::WebInputStream* activeStream = nullptr;

    JUCE_DECLARE_NON_COPYABLE(AsyncHttpGet)
};
} // namespace ostrel

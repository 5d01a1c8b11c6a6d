#include "processor/update/AsyncHttpGet.h"

#include <juce_events/juce_events.h>

namespace ostrel
{
AsyncHttpGet::AsyncHttpGet(juce::URL urlToGet, Callback callbackToCall)
    : juce::Thread("Ostrel HTTP")
    , url(std::move(urlToGet))
    , callback(std::move(callbackToCall))
{
    startThread();
}

AsyncHttpGet::~AsyncHttpGet()
{
    signalThreadShouldExit();
    {
        // Cancelling closes the connection, so a blocked connect or read returns.
        const juce::ScopedLock lock(streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    stopThread(4000);
}

void AsyncHttpGet::run()
{
    auto stream = std::make_unique<juce::WebInputStream>(url, false);
    stream->withConnectionTimeout(timeoutMs);

    {
        // Registering under the lock means a cancellation either reaches this stream or has
        // already set the stop flag, which is checked right here.
        const juce::ScopedLock lock(streamLock);
        activeStream = stream.get();
        if (threadShouldExit())
            stream->cancel();
    }

    bool ok = false;
    juce::String body;
    if (!threadShouldExit())
    {
        // JUCE may report a refused connection as connected; its error flag tells.
        if (stream->connect(nullptr) && !stream->isError())
        {
            body = stream->readEntireStreamAsString();
            ok = !threadShouldExit();
        }
    }

    {
        const juce::ScopedLock lock(streamLock);
        activeStream = nullptr;
    }
    stream.reset();

    if (threadShouldExit())
        return;

    juce::MessageManager::callAsync([callbackCopy = callback, ok, body] {
        if (callbackCopy)
            callbackCopy(ok, body);
    });
}
} // namespace ostrel

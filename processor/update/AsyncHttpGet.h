#pragma once

#include "processor/untrusted/OutsideJson.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace ostrel
{
/** What one HTTP GET may cost. */
struct HttpGetLimits
{
    /** An answer is a document from outside. */
    std::size_t maxBodyBytes = zorvek::outsideDocumentLimits.maxBytes;
    int connectTimeoutMs = 8000;
    /** The whole GET, connection included. */
    int transferTimeoutMs = 15000;
};

/** A one-shot HTTP GET on a worker thread of its own ("Ostrel HTTP"), made for answers from
    outside: it follows no redirect, keeps the TLS certificate checks, reads at most
    HttpGetLimits::maxBodyBytes of body (a longer body fails the GET and the read stops there),
   gives up after HttpGetLimits::transferTimeoutMs in all, and counts only a 200 answer whose body
   is clean UTF-8 as success.

    The request starts in the constructor. The body reaches the callback on the message thread, at
    most once, and only if the object is not being destroyed by then; a message already posted still
    runs, so the callback's owner must guard its own lifetime. Destruction wakes a transfer that
    waits on the network and returns promptly, once the worker thread has ended entirely: TLS
    keeps per-thread state that the thread frees as it ends, and that must not race the library's
    own clean-up when the process exits. */
class AsyncHttpGet
{
public:
    using Callback = std::function<void(bool ok, juce::String body)>;

    /** Starts the GET. [message thread] */
    AsyncHttpGet(juce::URL url, Callback callback, HttpGetLimits limits = {});
    /** Stops the transfer and joins the thread. [message thread] */
    ~AsyncHttpGet();

private:
    void run();
    /** The body of a successful GET; nothing when it failed or was stopped. */
    std::optional<std::string> fetch();

    juce::URL url;
    HttpGetLimits limits;
    Callback callback;
    juce::CriticalSection transferLock;
    /** The transfer's libcurl multi handle while fetch runs it, else null; guarded by
        transferLock, so the destructor's wake-up never reaches a handle being cleaned up. */
    void* activeTransfer = nullptr;
    std::atomic<bool> stopping{false};
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE(AsyncHttpGet)
};
} // namespace ostrel

#include "processor/update/AsyncHttpGet.h"

#include "processor/untrusted/CleanUtf8.h"

#include <juce_events/juce_events.h>

#include <curl/curl.h>
#include <dlfcn.h>
#include <memory>

namespace ostrel
{
namespace
{
// The worker looks at its stop flag at least this often; a destructor wakes it at once anyway.
constexpr int pollIntervalMs = 500;
constexpr long httpOk = 200;

struct BodySink
{
    std::string body;
    std::size_t maxBytes = 0;
};

// Returning less than it was given makes libcurl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<BodySink*>(user);
    const auto numBytes = size * count;
    if (numBytes > sink.maxBytes - sink.body.size())
        return 0;
    sink.body.append(data, numBytes);
    return numBytes;
}

// A stopped transfer may leave libcurl's name lookup running on a thread of its own, which
// finishes later inside libcurl. Kept loaded for the life of the process, libcurl stays there for
// it even when the host unloads this module, which brought libcurl in.
void keepCurlLoaded()
{
    Dl_info library{};
    if (::dladdr(reinterpret_cast<void*>(&curl_easy_init), &library) != 0
        && library.dli_fname != nullptr)
        ::dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool curlIsReady()
{
    static const bool ready = [] {
        keepCurlLoaded();
        return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }();
    return ready;
}

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
} // namespace

AsyncHttpGet::AsyncHttpGet(juce::URL urlToGet, Callback callbackToCall, HttpGetLimits getLimits)
    : url(std::move(urlToGet))
    , limits(getLimits)
    , callback(std::move(callbackToCall))
    , worker([this] { run(); })
{}

AsyncHttpGet::~AsyncHttpGet()
{
    stopping.store(true);
    {
        const juce::ScopedLock lock(transferLock);
        if (activeTransfer != nullptr)
            curl_multi_wakeup(static_cast<CURLM*>(activeTransfer));
    }
    worker.join();
}

std::optional<std::string> AsyncHttpGet::fetch()
{
    if (!curlIsReady())
        return std::nullopt;
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (multi == nullptr || easy == nullptr)
        return std::nullopt;

    BodySink sink{{}, limits.maxBodyBytes};
    const auto address = url.toString(true).toStdString();
    auto* handle = easy.get();
    const bool configured =
        curl_easy_setopt(handle, CURLOPT_URL, address.c_str()) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        // A stopped transfer leaves a pending name lookup to finish on its own instead of
        // waiting for it.
        && curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long{limits.connectTimeoutMs})
               == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long{limits.transferTimeoutMs}) == CURLE_OK
        // A declared length over the limit fails before any of the body is read.
        && curl_easy_setopt(
               handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes))
               == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK
        && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (!configured || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return std::nullopt;

    {
        // Registering under the lock means the destructor either wakes this transfer or has
        // already set the stop flag, which the loop checks before it waits.
        const juce::ScopedLock lock(transferLock);
        activeTransfer = multi.get();
    }
    int running = 1;
    while (running > 0 && !stopping.load())
    {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (running > 0
            && curl_multi_poll(multi.get(), nullptr, 0, pollIntervalMs, nullptr) != CURLM_OK)
            break;
    }
    {
        const juce::ScopedLock lock(transferLock);
        activeTransfer = nullptr;
    }

    CURLcode result = CURLE_FAILED_INIT;
    int remaining = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &remaining))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
            result = message->data.result;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), handle);

    if (running > 0 || result != CURLE_OK || status != httpOk)
        return std::nullopt;
    return std::move(sink.body);
}

void AsyncHttpGet::run()
{
    juce::Thread::setCurrentThreadName("Ostrel HTTP");
    auto body = fetch();
    if (body && !zorvek::isCleanUtf8(body->data(), body->size()))
        body.reset();

    if (stopping.load())
        return;

    const bool ok = body.has_value();
    const auto text =
        ok ? juce::String::fromUTF8(body->data(), static_cast<int>(body->size())) : juce::String();
    juce::MessageManager::callAsync([callbackCopy = callback, ok, text] {
        if (callbackCopy)
            callbackCopy(ok, text);
    });
}
} // namespace ostrel

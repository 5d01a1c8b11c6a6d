// Reads arbitrary bytes as the update check reads the answer to its request: the body the request
// passes on, then the checker's reading of it. Whatever it accepts must name a newer version and an
// address that is either the product page or one safe to hand to the browser; an answer it refuses
// must change nothing and say why.

#include "plugin/ProductIdentity.h"
#include "processor/untrusted/CleanUtf8.h"
#include "processor/update/DownloadAddress.h"
#include "processor/update/UpdateChecker.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void require(bool condition)
{
    if (!condition)
        std::abort();
}

const juce::String runningVersion = zorvek::product::version;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The checker must never reach the network here.
    static const bool checkOff = ::setenv("ZORVEK_UPDATE_CHECK_URL", "off", 1) == 0;
    require(checkOff);

    const auto* text = reinterpret_cast<const char*>(data);
    // The request hands on clean UTF-8 only.
    if (!zorvek::isCleanUtf8(text, size))
        return 0;

    ostrel::UpdateChecker checker("zorvek", runningVersion);
    juce::String refusal = "none";
    checker.setRefusalNote([&refusal](const juce::String& why) { refusal = why; });
    checker.handleResponse(true, juce::String::fromUTF8(text, static_cast<int>(size)));
    require(refusal == "none" || (refusal.isNotEmpty() && checker.latestVersion.isEmpty()));
    if (checker.latestVersion.isEmpty())
    {
        require(checker.downloadUrl.isEmpty());
        return 0;
    }
    require(ostrel::UpdateChecker::isNewerVersion(checker.latestVersion, runningVersion));
    require(checker.downloadUrl == checker.productPageUrl()
            || ostrel::isSafeDownloadAddress(checker.downloadUrl));
    return 0;
}

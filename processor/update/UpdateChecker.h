#pragma once

#include "processor/update/AsyncHttpGet.h"

#include <atomic>
#include <memory>

namespace ostrel
{
/** Asks the vendor's site once whether a newer version of the product exists.

    The three version strings are written by the response callback and read by the settings panel,
    both on the message thread. A late answer after destruction is ignored. */
class UpdateChecker
{
public:
    /** Starts the request for the versions document. [message thread] */
    UpdateChecker(juce::String productSlug, juce::String currentVersion);
    /** Starts the request against another versions document address (tests). [message thread] */
    UpdateChecker(juce::String productSlug, juce::String currentVersion, juce::URL versionsUrl);
    /** Makes any pending answer a no-op, then cancels the request. [message thread] */
    ~UpdateChecker();

    /** True when reportedVersion is newer than runningVersion, comparing dot-separated integers
        read the way atoi reads them; a missing part counts as 0. [any thread] */
    static bool isNewerVersion(const juce::String& reportedVersion,
                               const juce::String& runningVersion);

    /** Interprets a versions document; updates latestVersion and downloadUrl when it reports a
        newer version. [message thread] */
    void handleResponse(bool ok, const juce::String& body);

    /** Address of the vendor's versions document. */
    static juce::URL versionsDocumentUrl();
    /** The product page offered when the reported download address is not HTTPS. */
    juce::String productPageUrl() const;

    juce::String productSlug;
    juce::String currentVersion;
    juce::String latestVersion;
    juce::String downloadUrl;

private:
    void startRequest(juce::URL versionsUrl);

    std::shared_ptr<std::atomic<bool>> alive;
    std::unique_ptr<AsyncHttpGet> request;

    JUCE_DECLARE_NON_COPYABLE(UpdateChecker)
};
} // namespace ostrel

#pragma once

#include "processor/update/AsyncHttpGet.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ostrel
{
/** Asks the vendor's site once whether a newer version of the product exists.

    The three version strings are written by the response callback and read by the settings panel,
    both on the message thread. A late answer after destruction is ignored. */
class UpdateChecker
{
public:
    /** Starts the request for the versions document at the address that the environment setting
        ZORVEK_UPDATE_CHECK_URL chooses (see versionsAddressFor); "off" starts none.
        [message thread] */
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
        newer version. The body is read by zorvek::readOutsideJson within
        zorvek::outsideDocumentLimits; a body it refuses changes nothing and goes to the
        refusal note. [message thread] */
    void handleResponse(bool ok, const juce::String& body);

    /** Sets (or, with an empty function, clears) what hears of an answer that was refused: a short
        reason that never quotes the answer. The note is called on the message thread, under a lock
        that this setter takes too, so once it returns a cleared note is never called again. An
        answer refused while no note was set is heard by the next one, at once, on the thread
        setting it: the answer may come before its owner is ready to hear of it. [any thread] */
    void setRefusalNote(std::function<void(const juce::String& why)> note);

    /** Address of the vendor's versions document. */
    static juce::URL versionsDocumentUrl();
    /** Where the check goes for a value of ZORVEK_UPDATE_CHECK_URL, the setting by which tests and
        benchmarks keep the check off the network: "off" gives none; an http address on loopback
        with a port ("http://127.0.0.1:<port>" or "http://localhost:<port>", with an optional path
        that otherwise is the versions document's) gives that address; anything else, the vendor's
        address. [any thread] */
    static std::optional<juce::URL> versionsAddressFor(const juce::String& setting);
    /** The product page, offered when the reported download address is not a safe HTTPS address
        (isSafeDownloadAddress). */
    juce::String productPageUrl() const;

    juce::String productSlug;
    juce::String currentVersion;
    juce::String latestVersion;
    juce::String downloadUrl;

private:
    UpdateChecker(juce::String productSlug,
                  juce::String currentVersion,
                  std::optional<juce::URL> versionsUrl);
    void startRequest(juce::URL versionsUrl);

    std::shared_ptr<std::atomic<bool>> alive;
    std::unique_ptr<AsyncHttpGet> request;
    std::mutex refusalNoteLock;
    std::function<void(const juce::String&)> refusalNote;
    /** The reason for a refusal that came while no note was set; empty when there is none. */
    juce::String unheardRefusal;

    JUCE_DECLARE_NON_COPYABLE(UpdateChecker)
};
} // namespace ostrel

/*
 * Chooses where to ask from an environment setting, starts one AsyncHttpGet, and handles its
 * answer on the message thread. The body goes through zorvek::readOutsideJson, the entry under
 * productSlug is looked up, and its version is compared with currentVersion. A newer version sets
 * latestVersion and downloadUrl. A shared alive flag turns a callback still posted after
 * destruction into a no-op. Refusal reasons reach refusalNote under a mutex, or wait in
 * unheardRefusal until a note is set.
 */
#include "processor/update/UpdateChecker.h"

#include "processor/untrusted/OutsideJson.h"
#include "processor/update/DownloadAddress.h"

#include <climits>

namespace ostrel
{
namespace
{
const juce::String vendorSite = "https://www.ostrelworks.com";
const juce::String versionsDocumentPath = "/plugin-versions.json";

// atoi's reading (leading blanks, optional sign, digits up to the first other character), but
// saturating instead of overflowing.
long long leadingInteger(const juce::String& token)
{
    // For example, " 12abc" gives 12, "-3" gives -3, and "x" gives 0.
    auto text = token.getCharPointer();
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f'
           || *text == '\v')
        ++text;

    bool negative = false;
    if (*text == '+' || *text == '-')
    {
        negative = *text == '-';
        ++text;
    }

    long long value = 0;
    while (*text >= '0' && *text <= '9')
    {
        // Clamping at INT_MAX + 1 keeps value * 10 far inside long long however many digits
        // follow. "99999999999" gives 2147483648, and with a minus sign it gives INT_MIN.
        value = std::min(value * 10 + static_cast<long long>(*text - '0'),
                         static_cast<long long>(INT_MAX) + 1);
        ++text;
    }
    return negative ? -value : value;
}

juce::StringArray dotTokens(const juce::String& version)
{
    juce::StringArray tokens;
    // An empty version yields no tokens, so isNewerVersion reads every one of its parts as 0.
    if (version.isEmpty())
        return tokens;
    tokens.addTokens(version, ".", "");
    return tokens;
}
} // namespace

// The setting is read once, here.
UpdateChecker::UpdateChecker(juce::String slug, juce::String version)
    : UpdateChecker(std::move(slug),
                    std::move(version),
                    versionsAddressFor(
                        juce::SystemStats::getEnvironmentVariable("ZORVEK_UPDATE_CHECK_URL", {})))
{}

UpdateChecker::UpdateChecker(juce::String slug, juce::String version, juce::URL versionsUrl)
    : UpdateChecker(std::move(slug), std::move(version), std::optional(std::move(versionsUrl)))
{}

UpdateChecker::UpdateChecker(juce::String slug,
                             juce::String version,
                             std::optional<juce::URL> versionsUrl)
    : productSlug(std::move(slug))
    , currentVersion(std::move(version))
    , alive(std::make_shared<std::atomic<bool>>(true))
{
    // A null address, which the setting "off" produces, starts no request and leaves request null.
    if (versionsUrl)
        startRequest(std::move(*versionsUrl));
}

UpdateChecker::~UpdateChecker()
{
    // The flag is cleared before the request is reset. A message already posted by AsyncHttpGet
    // still runs later, and the lambda's own copy of the shared flag outlives this object and
    // reads false. The reset then joins the worker thread.
    alive->store(false);
    request.reset();
}

void UpdateChecker::startRequest(juce::URL versionsUrl)
{
    // The callback holds a raw this. It is guarded only by the copied alive flag, which
    // destruction clears first.
    request = std::make_unique<AsyncHttpGet>(std::move(versionsUrl),
                                             [this, isAlive = alive](bool ok, juce::String body) {
                                                 if (isAlive->load())
                                                     handleResponse(ok, body);
                                             });
}

juce::URL UpdateChecker::versionsDocumentUrl()
{
    return juce::URL(vendorSite + versionsDocumentPath);
}

std::optional<juce::URL> UpdateChecker::versionsAddressFor(const juce::String& setting)
{
    // The match is exact and case-sensitive, so "OFF" leads to the vendor's address instead.
    if (setting == "off")
        return std::nullopt;

    for (const juce::String loopback : {"http://127.0.0.1:", "http://localhost:"})
    {
        if (!setting.startsWith(loopback))
            continue;
        const auto rest = setting.substring(loopback.length());
        const auto port = rest.initialSectionContainingOnly("0123456789");
        const auto path = rest.substring(port.length());
        // The length is tested before getIntValue, so at most five digits are ever parsed.
        if (port.isEmpty() || port.length() > 5 || port.getIntValue() > 65535
            || (path.isNotEmpty() && !path.startsWithChar('/')) || !hasOnlySafeUrlCharacters(path))
            break;
        return juce::URL(loopback + port
                         + (path.isEmpty() || path == "/" ? versionsDocumentPath : path));
    }
    return versionsDocumentUrl();
}

juce::String UpdateChecker::productPageUrl() const
{
    return vendorSite + "/" + productSlug;
}

bool UpdateChecker::isNewerVersion(const juce::String& reportedVersion,
                                   const juce::String& runningVersion)
{
    const auto reported = dotTokens(reportedVersion);
    const auto running = dotTokens(runningVersion);
    // Missing parts count as 0, so "1.2" against "1.2.0" is not newer. "1.10" against "1.9" is
    // newer because 10 > 9. The first part that differs decides.
    const int count = std::max(reported.size(), running.size());
    for (int i = 0; i < count; ++i)
    {
        const auto a = i < reported.size() ? leadingInteger(reported[i]) : 0;
        const auto b = i < running.size() ? leadingInteger(running[i]) : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

void UpdateChecker::setRefusalNote(std::function<void(const juce::String& why)> note)
{
    // The same lock guards handleResponse's call to the note, so replacing the note cannot overlap
    // a call to it.
    const std::lock_guard hold(refusalNoteLock);
    refusalNote = std::move(note);
    // A held refusal is delivered once to the new note and then dropped. Setting an empty function
    // leaves it held.
    if (refusalNote && unheardRefusal.isNotEmpty())
    {
        refusalNote(unheardRefusal);
        unheardRefusal.clear();
    }
}

void UpdateChecker::handleResponse(bool ok, const juce::String& body)
{
    // A failed GET notes nothing; only a body that the JSON reader refuses reaches the refusal
    // note.
    if (!ok)
        return;

    juce::String whyNot;
    const auto root = zorvek::readOutsideJson(
        body.toRawUTF8(), body.getNumBytesAsUTF8(), zorvek::outsideDocumentLimits, whyNot);
    if (!root)
    {
        const std::lock_guard hold(refusalNoteLock);
        if (refusalNote)
            refusalNote(whyNot);
        else
            unheardRefusal = whyNot;
        return;
    }

    // A missing product entry or field reads as an empty string, which the version check below
    // turns into an early return.
    const auto entry = root->getProperty(juce::Identifier(productSlug), {});
    const auto version = entry.getProperty("version", {}).toString();
    const auto link = entry.getProperty("url", {}).toString();

    if (version.isEmpty() || !isNewerVersion(version, currentVersion))
        return;

    latestVersion = version;
    // An unsafe or empty link falls back to the product page, so downloadUrl is only ever a safe
    // address or that page.
    downloadUrl = isSafeDownloadAddress(link) ? link : productPageUrl();
}
} // namespace ostrel

#include "processor/update/UpdateChecker.h"

#include <climits>

namespace ostrel
{
namespace
{
const juce::String vendorSite = "https://www.ostrelworks.com";

// atoi's reading (leading blanks, optional sign, digits up to the first other character), but
// saturating instead of overflowing.
long long leadingInteger(const juce::String& token)
{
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
        value = std::min(value * 10 + static_cast<long long>(*text - '0'),
                         static_cast<long long>(INT_MAX) + 1);
        ++text;
    }
    return negative ? -value : value;
}

juce::StringArray dotTokens(const juce::String& version)
{
    juce::StringArray tokens;
    if (version.isEmpty())
        return tokens;
    tokens.addTokens(version, ".", "");
    return tokens;
}
} // namespace

UpdateChecker::UpdateChecker(juce::String slug, juce::String version)
    : UpdateChecker(std::move(slug), std::move(version), versionsDocumentUrl())
{}

UpdateChecker::UpdateChecker(juce::String slug, juce::String version, juce::URL versionsUrl)
    : productSlug(std::move(slug))
    , currentVersion(std::move(version))
    , alive(std::make_shared<std::atomic<bool>>(true))
{
    startRequest(std::move(versionsUrl));
}

UpdateChecker::~UpdateChecker()
{
    alive->store(false);
    request.reset();
}

void UpdateChecker::startRequest(juce::URL versionsUrl)
{
    request = std::make_unique<AsyncHttpGet>(std::move(versionsUrl),
                                             [this, isAlive = alive](bool ok, juce::String body) {
                                                 if (isAlive->load())
                                                     handleResponse(ok, body);
                                             });
}

juce::URL UpdateChecker::versionsDocumentUrl()
{
    return juce::URL(vendorSite + "/plugin-versions.json");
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

void UpdateChecker::handleResponse(bool ok, const juce::String& body)
{
    if (!ok)
        return;

    const auto root = juce::JSON::parse(body);
    const auto entry = root.getProperty(juce::Identifier(productSlug), {});
    const auto version = entry.getProperty("version", {}).toString();
    const auto link = entry.getProperty("url", {}).toString();

    if (version.isEmpty() || !isNewerVersion(version, currentVersion))
        return;

    latestVersion = version;
    downloadUrl = link.startsWith("https://") ? link : productPageUrl();
}
} // namespace ostrel

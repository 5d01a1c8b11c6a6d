/*
 * Decides whether a model document's version string can be loaded. check_model_version asks each
 * checker in its list (here only the built-in one) for a support level and keeps the highest. The
 * built-in checker first accepts only three dot-separated runs of digits, then parses them with
 * parse_version and compares them against the 0.5.0 and 0.7.0 bounds. Partial support prints a
 * warning and continues; no support throws.
 */
#include "model_engine/factory/VersionCheck.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace neural
{
namespace
{
// Held across the whole checker loop in check_model_version, so checker calls from several threads
// never interleave.
std::mutex version_checkers_mutex;

// Far longer than any version a trainer writes; a longer string is refused unread.
constexpr std::size_t longest_version = 64;

// "^\d+\.\d+\.\d+$" as one plain pass: three runs of ASCII digits joined by single dots.
bool is_dotted_triple(const std::string& version)
{
    if (version.size() > longest_version)
        return false;
    // parts counts dot-separated runs; has_digits says whether the current run has a digit yet,
    // which both a dot and the end of the string require.
    int parts = 1;
    bool has_digits = false;
    for (const char c : version)
    {
        if (c >= '0' && c <= '9')
            has_digits = true;
        else if (c == '.' && has_digits && parts < 3)
        {
            ++parts;
            has_digits = false;
        }
        else
            return false;
    }
    return parts == 3 && has_digits;
}

// A hostile version string can be as long as the document; the message keeps only its start.
std::string quoted_version(const std::string& version)
{
    if (version.size() <= longest_version)
        return version;
    // A 100-character version becomes its first 64 characters followed by "... (100 characters)".
    return version.substr(0, longest_version) + "... (" + std::to_string(version.size())
           + " characters)";
}

bool isBelow(const ModelVersion& a, const ModelVersion& b)
{
    if (a.major != b.major)
        return a.major < b.major;
    if (a.minor != b.minor)
        return a.minor < b.minor;
    return a.patch < b.patch;
}

/** The engine's own versions: 0.5.0 to 0.7.0 fully, later 0.7 patches partially. */
class CoreVersionSupportChecker : public IVersionSupportChecker
{
public:
    VersionSupport GetSupportLevel(const std::string& version) override
    {
        if (!is_dotted_triple(version))
            return VersionSupport::Unsupported;

        const ModelVersion v = parse_version(version);
        const ModelVersion highest = parse_version("0.7.0");
        const ModelVersion lowest = parse_version("0.5.0");
        if (isBelow(v, lowest))
            return VersionSupport::Unsupported;
        // Each part is compared on its own, so 1.0.0 is refused by its major and 0.8.3 by its
        // minor.
        if (v.major > highest.major || v.minor > highest.minor)
            return VersionSupport::Unsupported;
        // 0.7.5 is partially supported; 0.6.40 and 0.7.0 fall through to Supported.
        if (v.major == highest.major && v.minor == highest.minor && v.patch > highest.patch)
            return VersionSupport::PartiallySupported;
        return VersionSupport::Supported;
    }
};

int parseComponent(const std::string& part, const std::string& version)
{
    int value = 0;
    try
    {
        // An empty part, as from a missing dot, throws invalid_argument here, and it is rethrown
        // with the whole version in its message.
        value = std::stoi(part);
    }
    catch (const std::out_of_range&)
    {
        throw std::out_of_range("Version string out of range: " + version);
    }
    catch (const std::invalid_argument&)
    {
        throw std::invalid_argument("Invalid version string: " + version);
    }
    // stoi accepts a sign, so "-1.2.3" would otherwise parse; this test turns it away.
    if (value < 0)
        throw std::invalid_argument("Negative version component: " + version);
    return value;
}
} // namespace

ModelVersion parse_version(const std::string& version)
{
    std::istringstream stream(version);
    std::string major;
    std::string minor;
    std::string patch;
    std::getline(stream, major, '.');
    std::getline(stream, minor, '.');
    // The patch takes the rest of the string, dots included, and stoi reads only its leading
    // number.
    std::getline(stream, patch);

    ModelVersion result{};
    result.major = parseComponent(major, version);
    result.minor = parseComponent(minor, version);
    result.patch = parseComponent(patch, version);
    return result;
}

void check_model_version(std::string version)
{
    // The enum's order lets std::max pick the most generous answer among the checkers.
    VersionSupport level = VersionSupport::Unsupported;
    {
        std::lock_guard<std::mutex> lock(version_checkers_mutex);
        static const std::vector<std::shared_ptr<IVersionSupportChecker>> version_checkers{
            std::make_shared<CoreVersionSupportChecker>()};
        for (const auto& checker : version_checkers)
            level = std::max(level, checker->GetSupportLevel(version));
    }

    if (level == VersionSupport::PartiallySupported)
    {
        std::cerr << "Model config is a partially-supported version " << version
                  << ". Continuing with partial support." << std::endl;
        return;
    }
    // Supported falls past both tests and returns without output.
    if (level == VersionSupport::Unsupported)
        throw std::runtime_error("Model config is an unsupported version " + quoted_version(version)
                                 + ".");
}
} // namespace neural

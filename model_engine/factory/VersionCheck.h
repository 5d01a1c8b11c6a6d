#pragma once

#include <string>

namespace neural
{
/** Ordered: the overall support is the largest level any checker returns. */
enum class VersionSupport
{
    Unsupported = 0,
    PartiallySupported = 1,
    Supported = 2
};

struct ModelVersion
{
    int major;
    int minor;
    int patch;
};

/** Says how well a document version is supported. */
class IVersionSupportChecker
{
public:
    virtual ~IVersionSupportChecker() = default;
    virtual VersionSupport GetSupportLevel(const std::string& version) = 0;
};

/** Splits "major.minor.patch" and converts each part with std::stoi semantics. Throws
    std::invalid_argument "Invalid version string: " / "Negative version component: " + version,
    or std::out_of_range "Version string out of range: " + version. [any thread] */
ModelVersion parse_version(const std::string& version);

/** Returns when the version is supported (0.5.0 .. 0.7.0) or partially supported (0.7.x above
    0.7.0; one warning line goes to standard error); otherwise throws std::runtime_error "Model
    config is an unsupported version " + version + "." (a version longer than 64 characters is
    refused unread and quoted by its first 64). Serialised by a mutex. [any thread] */
void check_model_version(std::string version);
} // namespace neural

/*
 * Returns one descriptor, built on first use and kept for the module's lifetime, so the host may
 * hold its address; the product fields come from the shared identity constants.
 */
#include "plugin/clap/PluginDescriptor.h"

#include "plugin/ProductIdentity.h"

namespace zorvek::clap
{
namespace
{
// The feature list ends with nullptr, which is how hosts find its length.
constexpr const char* features[]{"audio-effect", "chorus", nullptr};
} // namespace

const clap_plugin_descriptor_t& pluginDescriptor() noexcept
{
    // No web addresses: empty strings, which every host prints and compares safely.
    static const clap_plugin_descriptor_t descriptor{kClapVersion,
                                                     product::pluginId,
                                                     product::name,
                                                     product::vendor,
                                                     "",
                                                     "",
                                                     "",
                                                     product::version,
                                                     product::description,
                                                     features};
    return descriptor;
}
} // namespace zorvek::clap

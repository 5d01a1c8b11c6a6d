#include "plugin/clap/PluginDescriptor.h"

namespace zorvek::clap
{
namespace
{
constexpr const char* features[]{"audio-effect", "chorus", nullptr};
} // namespace

const clap_plugin_descriptor_t& pluginDescriptor() noexcept
{
    // No web addresses: empty strings, which every host prints and compares safely.
    static const clap_plugin_descriptor_t descriptor{kClapVersion,
                                                     "com.ostrelworks.zorvek",
                                                     "Zorvek",
                                                     "Ostrelworks",
                                                     "",
                                                     "",
                                                     "",
                                                     "1.0.2",
                                                     "Zorvek",
                                                     features};
    return descriptor;
}
} // namespace zorvek::clap

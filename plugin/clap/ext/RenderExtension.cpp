/*
 * Maps the host's render mode onto the processor's non-realtime flag.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

namespace zorvek::clap
{
bool PluginInstance::setRenderMode(clap_plugin_render_mode mode) noexcept
{
    // Any value outside the two modes is rejected and leaves the flag unchanged.
    if (processor == nullptr || (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE))
        return false;
    // Offline sets non-realtime to true; realtime sets it back to false.
    processor->setNonRealtime(mode == CLAP_RENDER_OFFLINE);
    return true;
}

namespace
{
bool hasHardRealtimeRequirement(const clap_plugin_t*)
{
    // Always false, so the host may render this plug-in offline.
    return false;
}

bool set(const clap_plugin_t* plugin, clap_plugin_render_mode mode)
{
    return PluginInstance::from(plugin).setRenderMode(mode);
}
} // namespace

const clap_plugin_render_t& renderExtension() noexcept
{
    static const clap_plugin_render_t extension{hasHardRealtimeRequirement, set};
    return extension;
}
} // namespace zorvek::clap

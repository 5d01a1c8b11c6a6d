/*
 * Reports the processor's latency, in samples, through the latency extension.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

namespace zorvek::clap
{
std::uint32_t PluginInstance::latencySamples() const noexcept
{
    if (processor == nullptr)
        return 0;
    // A negative latency clamps to 0 before the unsigned cast; for example, -5 reports 0.
    return static_cast<std::uint32_t>(std::max(0, processor->getLatencySamples()));
}

namespace
{
std::uint32_t get(const clap_plugin_t* plugin)
{
    return PluginInstance::from(plugin).latencySamples();
}
} // namespace

const clap_plugin_latency_t& latencyExtension() noexcept
{
    static const clap_plugin_latency_t extension{get};
    return extension;
}
} // namespace zorvek::clap

/*
 * Converts the processor's tail length in seconds into whole samples for the tail extension.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

#include <cmath>

namespace zorvek::clap
{
std::uint32_t PluginInstance::tailSamples() const noexcept
{
    if (processor == nullptr)
        return 0;
    const auto samples = processor->getTailLengthSeconds() * processor->getSampleRate();
    // This rejects zero, negative values and NaN, because any comparison with NaN is false.
    if (!(samples > 0.0))
        return 0;
    // INT32_MAX tells the host the tail is endless.
    if (samples >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    // Partial samples round up; for example, 1.2 samples reports 2.
    return static_cast<std::uint32_t>(std::ceil(samples));
}

namespace
{
std::uint32_t get(const clap_plugin_t* plugin)
{
    return PluginInstance::from(plugin).tailSamples();
}
} // namespace

const clap_plugin_tail_t& tailExtension() noexcept
{
    static const clap_plugin_tail_t extension{get};
    return extension;
}
} // namespace zorvek::clap

/*
 * Implements the factory table the host uses to list and create plug-ins. It reports exactly one
 * plug-in and returns the shared descriptor only for index 0. It builds a PluginInstance only when
 * the host and id are given, the host's CLAP version is compatible and the id equals the
 * descriptor's id.
 */
#include "plugin/clap/PluginFactory.h"

#include "plugin/clap/PluginDescriptor.h"
#include "plugin/clap/PluginInstance.h"

#include <cstring>

namespace zorvek::clap
{
namespace
{
std::uint32_t getPluginCount(const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* getPluginDescriptor(const clap_plugin_factory_t*,
                                                    std::uint32_t index)
{
    return index == 0 ? &pluginDescriptor() : nullptr;
}

const clap_plugin_t*
createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    if (host == nullptr || pluginId == nullptr || !clapVersionIsCompatible(host->clap_version)
        || std::strcmp(pluginId, pluginDescriptor().id) != 0)
        return nullptr;
    // The instance lives on the heap and is handed to the host as its clap_plugin object;
    // pluginDestroy deletes it later through plugin_data.
    return (new PluginInstance(host))->clapPlugin();
}
} // namespace

const clap_plugin_factory_t& pluginFactory() noexcept
{
    static const clap_plugin_factory_t factory{getPluginCount, getPluginDescriptor, createPlugin};
    return factory;
}
} // namespace zorvek::clap

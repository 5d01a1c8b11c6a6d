#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

// The plug-in takes and makes no notes: no note ports and no note names.
namespace zorvek::clap
{
namespace
{
std::uint32_t notePortsCount(const clap_plugin_t*, bool)
{
    return 0;
}

bool notePortsGet(const clap_plugin_t*, std::uint32_t, bool, clap_note_port_info_t*)
{
    return false;
}

std::uint32_t noteNameCount(const clap_plugin_t*)
{
    return 0;
}

bool noteNameGet(const clap_plugin_t*, std::uint32_t, clap_note_name_t*)
{
    return false;
}
} // namespace

const clap_plugin_note_ports_t& notePortsExtension() noexcept
{
    static const clap_plugin_note_ports_t extension{notePortsCount, notePortsGet};
    return extension;
}

const clap_plugin_note_name_t& noteNameExtension() noexcept
{
    static const clap_plugin_note_name_t extension{noteNameCount, noteNameGet};
    return extension;
}
} // namespace zorvek::clap

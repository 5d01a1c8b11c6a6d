/*
 * Forwards each host timer tick, with its timer id, to PluginInstance::onTimer.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

namespace zorvek::clap
{
namespace
{
void onTimer(const clap_plugin_t* plugin, clap_id timerId)
{
    PluginInstance::from(plugin).onTimer(timerId);
}
} // namespace

const clap_plugin_timer_support_t& timerSupportExtension() noexcept
{
    static const clap_plugin_timer_support_t extension{onTimer};
    return extension;
}
} // namespace zorvek::clap

#pragma once

#include "plugin/clap/abi/ClapPlugin.h"

namespace zorvek::clap
{
/** The factory that lists and creates the one plug-in of this module. [any thread] */
const clap_plugin_factory_t& pluginFactory() noexcept;
} // namespace zorvek::clap

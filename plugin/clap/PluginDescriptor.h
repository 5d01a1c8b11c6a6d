#pragma once

#include "plugin/clap/abi/ClapPlugin.h"

namespace zorvek::clap
{
/** The plug-in's identity as the factory lists it. [any thread] */
const clap_plugin_descriptor_t& pluginDescriptor() noexcept;
} // namespace zorvek::clap

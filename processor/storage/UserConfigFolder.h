#pragma once

#include <juce_core/juce_core.h>

namespace zorvek
{
/** The folder every file the plug-in keeps for the user lives under: $XDG_CONFIG_HOME when it holds
    an absolute path, else ~/.config (an unset, empty or relative value is ignored, as the XDG Base
    Directory rules say). Read anew at every call; creates nothing. [any thread] */
juce::File userConfigFolder();
} // namespace zorvek

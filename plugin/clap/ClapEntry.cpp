#include "plugin/clap/PluginFactory.h"

#include <cstring>

// The module's only exported symbol. init and deinit may be called more than once; they are
// counted. JUCE and its message thread start with the first plug-in instance, not here, so a host
// scanning the module pays almost nothing.
namespace
{
int initCount = 0;

bool entryInit(const char* pluginPath)
{
    if (pluginPath == nullptr)
        return false;
    ++initCount;
    return true;
}

void entryDeinit()
{
    if (initCount > 0)
        --initCount;
}

const void* entryGetFactory(const char* factoryId)
{
    if (initCount == 0 || factoryId == nullptr || std::strcmp(factoryId, kClapPluginFactoryId) != 0)
        return nullptr;
    return &zorvek::clap::pluginFactory();
}
} // namespace

extern "C" __attribute__((visibility("default")))
const clap_plugin_entry_t clap_entry{kClapVersion, entryInit, entryDeinit, entryGetFactory};

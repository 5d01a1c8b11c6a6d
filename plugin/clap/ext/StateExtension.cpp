/*
 * Saves and loads plug-in state by moving bytes between the host's streams and the processor on
 * the message thread. Save asks getStateInformation for a block and writes it to the stream. Load
 * reads a bounded block and hands it to StateRestorer::restoreState, whose answer becomes the
 * result.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/StateStreams.h"
#include "plugin/clap/ext/Extensions.h"
#include "processor/state/HostState.h"
#include "processor/state/StateRestorer.h"

namespace zorvek::clap
{
bool PluginInstance::stateSave(const clap_ostream_t& stream)
{
    if (processor == nullptr)
        return false;
    juce::MemoryBlock block;
    // The block is filled on the message thread before any byte is written.
    MessageThread::runSynchronously([this, &block] { processor->getStateInformation(block); });
    return writeToStream(stream, block);
}

bool PluginInstance::stateLoad(const clap_istream_t& stream)
{
    if (processor == nullptr)
        return false;
    // One byte past the limit is enough for the processor to refuse, and log, an oversize stream.
    const auto block = readFromStream(stream, maxHostStateBytes);
    // On a read failure the processor is never touched.
    if (!block)
        return false;

    bool accepted = false;
    MessageThread::runSynchronously([this, &block, &accepted] {
        // A processor that is not a StateRestorer leaves accepted false, so the load fails.
        if (auto* restorer = dynamic_cast<StateRestorer*>(processor.get()))
            accepted = restorer->restoreState(block->getData(), block->getSize());
    });
    return accepted;
}

namespace
{
bool save(const clap_plugin_t* plugin, const clap_ostream_t* stream)
{
    // A null stream fails here, before it is dereferenced.
    return stream != nullptr && PluginInstance::from(plugin).stateSave(*stream);
}

bool load(const clap_plugin_t* plugin, const clap_istream_t* stream)
{
    return stream != nullptr && PluginInstance::from(plugin).stateLoad(*stream);
}
} // namespace

const clap_plugin_state_t& stateExtension() noexcept
{
    static const clap_plugin_state_t extension{save, load};
    return extension;
}
} // namespace zorvek::clap

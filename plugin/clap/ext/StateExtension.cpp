#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

namespace zorvek::clap
{
namespace
{
// A state larger than this is not ours; the processor's is a few kilobytes.
constexpr std::size_t maxStateBytes = 16 * 1024 * 1024;
constexpr std::size_t readChunkBytes = 4096;
} // namespace

bool PluginInstance::stateSave(const clap_ostream_t& stream)
{
    if (processor == nullptr)
        return false;
    juce::MemoryBlock block;
    MessageThread::runSynchronously([this, &block] { processor->getStateInformation(block); });

    // Streams may take fewer bytes than offered: keep writing the rest.
    const auto* data = static_cast<const char*>(block.getData());
    std::size_t written = 0;
    while (written < block.getSize())
    {
        const auto result = stream.write(&stream, data + written, block.getSize() - written);
        if (result <= 0 || static_cast<std::size_t>(result) > block.getSize() - written)
            return false;
        written += static_cast<std::size_t>(result);
    }
    return true;
}

bool PluginInstance::stateLoad(const clap_istream_t& stream)
{
    if (processor == nullptr)
        return false;

    // Streams may return fewer bytes than asked: read until the end (0) or an error (-1).
    juce::MemoryBlock block;
    char chunk[readChunkBytes];
    for (;;)
    {
        const auto result = stream.read(&stream, chunk, sizeof(chunk));
        if (result == 0)
            break;
        if (result < 0 || static_cast<std::size_t>(result) > sizeof(chunk)
            || block.getSize() + static_cast<std::size_t>(result) > maxStateBytes)
            return false;
        block.append(chunk, static_cast<std::size_t>(result));
    }

    MessageThread::runSynchronously([this, &block] {
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    });
    return true;
}

namespace
{
bool save(const clap_plugin_t* plugin, const clap_ostream_t* stream)
{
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

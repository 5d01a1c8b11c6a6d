/*
 * Implements the audio-ports and audio-ports-config extensions over the JUCE processor's one main
 * input bus and one main output bus. audioPortsCount reports one port on a side when that side's
 * main bus has channels, and audioPortsGet describes that port. The config functions walk the
 * fixed portConfigs table and keep only the entries the processor accepts. They count, fetch or
 * apply those entries, so a config index counts accepted entries only. The C callbacks resolve the
 * instance through PluginInstance::from and return false when an out-pointer is null. The two
 * accessors return tables that are built once.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

#include <iterator>

namespace zorvek::clap
{
namespace
{
/** A main-bus layout offered to the host when the processor accepts it. */
struct PortConfig
{
    // The id the host passes to audioPortsConfigSelect; it stays fixed even when filtering shifts
    // the index.
    clap_id id;
    const char* name;
    int inputChannels;
    int outputChannels;
};

// The order here sets the config indexes. For example, if the processor rejects Mono, index 1
// refers to Mono to Stereo.
constexpr PortConfig portConfigs[]{
    {0, "Stereo", 2, 2},
    {1, "Mono", 1, 1},
    {2, "Mono to Stereo", 1, 2},
};

// For 1 or 2 channels this yields the canonical mono or stereo set.
juce::AudioChannelSet channelSet(int numChannels)
{
    return juce::AudioChannelSet::canonicalChannelSet(numChannels);
}

// Only widths 1 and 2 get a port type; any other width gets null, which leaves the type
// unspecified.
const char* portType(int numChannels)
{
    if (numChannels == 1)
        return kClapPortMono;
    if (numChannels == 2)
        return kClapPortStereo;
    return nullptr;
}

// Exactly one input bus and one output bus, matching the single main pair that the ports report.
juce::AudioProcessor::BusesLayout layoutOf(const PortConfig& config)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet(config.inputChannels));
    layout.outputBuses.add(channelSet(config.outputChannels));
    return layout;
}

// A processor with any extra bus fails the count test, so it is offered no configs at all.
bool accepts(juce::AudioProcessor& processor, const PortConfig& config)
{
    return processor.getBusCount(true) == 1 && processor.getBusCount(false) == 1
           && processor.checkBusesLayoutSupported(layoutOf(config));
}
} // namespace

std::uint32_t PluginInstance::audioPortsCount(bool isInput) const noexcept
{
    if (processor == nullptr)
        return 0;
    const auto channels = isInput ? processor->getMainBusNumInputChannels()
                                  : processor->getMainBusNumOutputChannels();
    // A side has at most one port, so the count is always 0 or 1.
    return channels > 0 ? 1 : 0;
}

bool PluginInstance::audioPortsGet(std::uint32_t index,
                                   bool isInput,
                                   clap_audio_port_info_t& info) const
{
    // This bound also covers a null processor, because the count is 0 in that case.
    if (index >= audioPortsCount(isInput))
        return false;
    const auto inputChannels = processor->getMainBusNumInputChannels();
    const auto outputChannels = processor->getMainBusNumOutputChannels();
    const auto channels = isInput ? inputChannels : outputChannels;

    info = {};
    info.id = 0;
    // Bus 0 exists here, because a non-zero count means that side's main bus has channels.
    copyText(processor->getBus(isInput, 0)->getName(), info.name, sizeof(info.name));
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = static_cast<std::uint32_t>(channels);
    info.port_type = portType(channels);
    // The processor works in place, so equal-width ports may share the host's buffer.
    info.in_place_pair = inputChannels == outputChannels ? 0 : kClapInvalidId;
    return true;
}

std::uint32_t PluginInstance::audioPortsConfigCount() const noexcept
{
    if (processor == nullptr)
        return 0;
    std::uint32_t count = 0;
    for (const auto& config : portConfigs)
        count += accepts(*processor, config) ? 1 : 0;
    return count;
}

bool PluginInstance::audioPortsConfigGet(std::uint32_t index,
                                         clap_audio_ports_config_t& config) const
{
    if (processor == nullptr)
        return false;
    for (const auto& candidate : portConfigs)
    {
        if (!accepts(*processor, candidate))
            continue;
        // The counter drops once per accepted entry. With all three accepted and index 1, Stereo
        // takes it from 1 to 0, and Mono then matches.
        if (index-- != 0)
            continue;
        config = {};
        config.id = candidate.id;
        copyText(candidate.name, config.name, sizeof(config.name));
        config.input_port_count = 1;
        config.output_port_count = 1;
        config.has_main_input = true;
        config.main_input_channel_count = static_cast<std::uint32_t>(candidate.inputChannels);
        config.main_input_port_type = portType(candidate.inputChannels);
        config.has_main_output = true;
        config.main_output_channel_count = static_cast<std::uint32_t>(candidate.outputChannels);
        config.main_output_port_type = portType(candidate.outputChannels);
        return true;
    }
    return false;
}

bool PluginInstance::audioPortsConfigSelect(clap_id configId)
{
    // The layout can be changed only while the plug-in is deactivated.
    if (processor == nullptr || active)
        return false;
    for (const auto& config : portConfigs)
        if (config.id == configId && accepts(*processor, config))
            return processor->setBusesLayout(layoutOf(config));
    return false;
}

namespace
{
std::uint32_t portsCount(const clap_plugin_t* plugin, bool isInput)
{
    return PluginInstance::from(plugin).audioPortsCount(isInput);
}

bool portsGet(const clap_plugin_t* plugin,
              std::uint32_t index,
              bool isInput,
              clap_audio_port_info_t* info)
{
    // A null info pointer fails here, before it is dereferenced.
    return info != nullptr && PluginInstance::from(plugin).audioPortsGet(index, isInput, *info);
}

std::uint32_t configCount(const clap_plugin_t* plugin)
{
    return PluginInstance::from(plugin).audioPortsConfigCount();
}

bool configGet(const clap_plugin_t* plugin, std::uint32_t index, clap_audio_ports_config_t* config)
{
    return config != nullptr && PluginInstance::from(plugin).audioPortsConfigGet(index, *config);
}

bool configSelect(const clap_plugin_t* plugin, clap_id configId)
{
    return PluginInstance::from(plugin).audioPortsConfigSelect(configId);
}
} // namespace

const clap_plugin_audio_ports_t& audioPortsExtension() noexcept
{
    // This table holds only the two audio-port functions; the config functions are in a separate
    // table.
    static const clap_plugin_audio_ports_t extension{portsCount, portsGet};
    return extension;
}

const clap_plugin_audio_ports_config_t& audioPortsConfigExtension() noexcept
{
    static const clap_plugin_audio_ports_config_t extension{configCount, configGet, configSelect};
    return extension;
}
} // namespace zorvek::clap

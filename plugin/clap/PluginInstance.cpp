/*
 * Connects the CLAP plug-in calls to a juce::AudioProcessor. Each static function recovers the
 * PluginInstance from plugin_data and forwards the call to a member. init queries the host
 * extensions and builds the processor on the message thread, activate prepares the processor, and
 * the destructor tears it down in reverse order. Processor listener callbacks only queue outgoing
 * parameter events or raise atomic flags and then ask for a main-thread callback.
 * mainThreadHousekeeping, reached from on_main_thread or the host timer, turns those flags into
 * restart, rescan and mark_dirty requests to the host.
 */
#include "plugin/clap/PluginInstance.h"

#include "plugin/clap/GuiSession.h"
#include "plugin/clap/PluginDescriptor.h"
#include "plugin/clap/ext/Extensions.h"

#include <cstring>

// The processor factory every JUCE format wrapper uses; defined with the product code.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace zorvek::clap
{
namespace
{
// The period of the host timer that backs up request_callback for main-thread housekeeping.
constexpr std::uint32_t housekeepingPeriodMs = 100;

bool pluginInit(const clap_plugin_t* plugin)
{
    return PluginInstance::from(plugin).init();
}

void pluginDestroy(const clap_plugin_t* plugin)
{
    // Deleting the object runs its destructor, which deactivates the processor, unregisters the
    // timer and destroys the processor on the message thread.
    delete &PluginInstance::from(plugin);
}

bool pluginActivate(const clap_plugin_t* plugin,
                    double sampleRate,
                    std::uint32_t minFrames,
                    std::uint32_t maxFrames)
{
    return PluginInstance::from(plugin).activate(sampleRate, minFrames, maxFrames);
}

void pluginDeactivate(const clap_plugin_t* plugin)
{
    PluginInstance::from(plugin).deactivate();
}

// Processing needs nothing beyond what activate prepares, so starting always succeeds and stopping
// does nothing.
bool pluginStartProcessing(const clap_plugin_t*)
{
    return true;
}

void pluginStopProcessing(const clap_plugin_t*)
{}

void pluginReset(const clap_plugin_t* plugin)
{
    PluginInstance::from(plugin).reset();
}

clap_process_status pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process)
{
    // A null block is rejected here so that process can take a reference.
    if (process == nullptr)
        return CLAP_PROCESS_ERROR;
    return PluginInstance::from(plugin).process(*process);
}

const void* pluginGetExtension(const clap_plugin_t* plugin, const char* id)
{
    return PluginInstance::from(plugin).getExtension(id);
}

void pluginOnMainThread(const clap_plugin_t* plugin)
{
    PluginInstance::from(plugin).onMainThread();
}
} // namespace

// Fills the function table the host calls; plugin_data is what lets from() find this object again
// inside each function.
PluginInstance::PluginInstance(const clap_host_t* hostToUse)
    : host(hostToUse)
{
    plugin.desc = &pluginDescriptor();
    plugin.plugin_data = this;
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    plugin.start_processing = pluginStartProcessing;
    plugin.stop_processing = pluginStopProcessing;
    plugin.reset = pluginReset;
    plugin.process = pluginProcess;
    plugin.get_extension = pluginGetExtension;
    plugin.on_main_thread = pluginOnMainThread;
}

// Order matters: the processor is released before anything is freed, and the GUI session goes
// before the listener is removed and the processor destroyed, all on the message thread where the
// processor was made.
PluginInstance::~PluginInstance()
{
    if (active)
        deactivate();
    if (timerId != kClapInvalidId && hostExtensions.timerSupport != nullptr)
        hostExtensions.timerSupport->unregister_timer(host, timerId);

    MessageThread::runSynchronously([this] {
        guiSession.reset();
        if (processor != nullptr)
            processor->removeListener(this);
        processor.reset();
    });
}

bool PluginInstance::init()
{
    // Host extensions are queried first so that the timer registration and later notifications can
    // use them.
    hostExtensions.query(*host);

    MessageThread::runSynchronously([this] {
        processor.reset(createPluginFilter());
        // A null processor makes the lambda return early, and init then reports failure.
        if (processor == nullptr)
            return;
        processor->enableAllBuses();
        parameters.build(*processor);
        // One outgoing slot per parameter, so listener callbacks can address it by parameter
        // index.
        outgoing.resize(parameters.size());
        processor->addListener(this);
    });
    if (processor == nullptr)
        return false;

    // Records the starting latency so that reportLatencyIfChanged only notifies the host of a real
    // change.
    reportedLatency = latencySamples();
    trackInfoChanged();

    // Without timer support, or when registration fails, timerId is invalid and only
    // request_callback drives housekeeping.
    if (hostExtensions.timerSupport != nullptr
        && !hostExtensions.timerSupport->register_timer(host, housekeepingPeriodMs, &timerId))
        timerId = kClapInvalidId;
    return true;
}

// minFrames is ignored. maxFrames becomes the JUCE block size, clamped to INT32_MAX so it fits an
// int; for example, 512 frames at 48000 Hz prepares the processor for 512-sample blocks.
bool PluginInstance::activate(double sampleRate, std::uint32_t, std::uint32_t maxFrames)
{
    if (processor == nullptr || active || sampleRate <= 0.0 || maxFrames == 0)
        return false;

    activeInputChannels = processor->getMainBusNumInputChannels();
    // Takes the larger channel count because the processor works in place on one buffer holding
    // both sides; for example, 2 in and 10 out gives 10, which exceeds maxChannels and fails.
    activeChannels = std::max(activeInputChannels, processor->getMainBusNumOutputChannels());
    if (activeChannels > maxChannels)
        return false;

    const auto blockSize = static_cast<int>(std::min<std::uint32_t>(maxFrames, INT32_MAX));
    processor->setProcessingPrecision(juce::AudioProcessor::singlePrecision);
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);
    active = true;
    // prepareToPlay may change the latency, so it is compared now, during activation, when a
    // change can still be reported.
    reportLatencyIfChanged();
    return true;
}

void PluginInstance::deactivate()
{
    // Calling deactivate on an inactive instance does nothing, so the destructor can call it
    // safely after the host has already deactivated.
    if (!active)
        return;
    processor->releaseResources();
    active = false;
}

void PluginInstance::reset() noexcept
{
    if (processor != nullptr)
        processor->reset();
}

// Matches the id by string comparison against each supported extension. Track-info answers to both
// its final and its draft id, and a null or unknown id yields nullptr.
const void* PluginInstance::getExtension(const char* id) const noexcept
{
    if (id == nullptr)
        return nullptr;
    const auto is = [id](const char* name) { return std::strcmp(id, name) == 0; };

    if (is(kClapExtParams))
        return &paramsExtension();
    if (is(kClapExtState))
        return &stateExtension();
    if (is(kClapExtAudioPorts))
        return &audioPortsExtension();
    if (is(kClapExtAudioPortsConfig))
        return &audioPortsConfigExtension();
    if (is(kClapExtLatency))
        return &latencyExtension();
    if (is(kClapExtTail))
        return &tailExtension();
    if (is(kClapExtRender))
        return &renderExtension();
    if (is(kClapExtNotePorts))
        return &notePortsExtension();
    if (is(kClapExtNoteName))
        return &noteNameExtension();
    if (is(kClapExtTimerSupport))
        return &timerSupportExtension();
    if (is(kClapExtTrackInfo) || is(kClapExtTrackInfoDraft))
        return &trackInfoExtension();
    if (is(kClapExtGui))
        return &guiExtension();
    return nullptr;
}

void PluginInstance::onMainThread()
{
    mainThreadHousekeeping();
}

void PluginInstance::onTimer(clap_id id)
{
    // Timers with any other id are ignored.
    if (id == timerId)
        mainThreadHousekeeping();
}

void PluginInstance::mainThreadHousekeeping()
{
    // Each flag is cleared with exchange before it is acted on, so a change raised again meanwhile
    // is handled on the next pass.
    if (latencyChanged.exchange(false))
    {
        // Latency may only change while activating; an active plug-in asks for a restart.
        if (active && latencySamples() != reportedLatency)
            host->request_restart(host);
    }
    if (parameterInfoChanged.exchange(false) && hostExtensions.params != nullptr)
        hostExtensions.params->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);
    if (stateChanged.exchange(false) && hostExtensions.state != nullptr)
        hostExtensions.state->mark_dirty(host);
}

void PluginInstance::reportLatencyIfChanged()
{
    // Clears latencyChanged because the current value is being reported now; the host hears of it
    // only on a difference, for example from 0 to 128 samples.
    const auto latency = latencySamples();
    latencyChanged = false;
    if (latency == reportedLatency)
        return;
    reportedLatency = latency;
    if (hostExtensions.latency != nullptr)
        hostExtensions.latency->changed(host);
}

void PluginInstance::requestFlush() noexcept
{
    // request_flush is not allowed from the audio thread; there the events leave with the block.
    if (audioCallbackThread.load() == juce::Thread::getCurrentThreadId())
        return;
    if (hostExtensions.params != nullptr)
        hostExtensions.params->request_flush(host);
}

void PluginInstance::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float)
{
    // A value the host just set is not echoed back to it.
    if (hostChangeThread.load() == juce::Thread::getCurrentThreadId())
        return;
    // Only the index is queued; the float argument is not used here.
    outgoing.noteValue(static_cast<std::uint32_t>(index));
    requestFlush();
}

void PluginInstance::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index)
{
    // Gesture edges carry no host-thread check, so they are queued whichever thread makes them.
    outgoing.noteGestureBegin(static_cast<std::uint32_t>(index));
    requestFlush();
}

void PluginInstance::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index)
{
    outgoing.noteGestureEnd(static_cast<std::uint32_t>(index));
    requestFlush();
}

// May run on any thread the processor reports from. It only sets atomic flags and asks for a
// main-thread callback, leaving the host notifications to mainThreadHousekeeping.
void PluginInstance::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        latencyChanged = true;
    if (details.parameterInfoChanged)
        parameterInfoChanged = true;
    if (details.nonParameterStateChanged)
        stateChanged = true;
    if (details.latencyChanged || details.parameterInfoChanged || details.nonParameterStateChanged)
        host->request_callback(host);
}
} // namespace zorvek::clap

#pragma once

#include "plugin/clap/HostExtensions.h"
#include "plugin/clap/MessageThread.h"
#include "plugin/clap/OutgoingParameterEvents.h"
#include "plugin/clap/ParameterTable.h"
#include "plugin/clap/abi/ClapPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace zorvek::clap
{
class GuiSession;

/** One CLAP plug-in instance around a juce::AudioProcessor made by createPluginFilter.

    The processor is driven only through the ordinary juce::AudioProcessor interface. The processor
    is created, restored and destroyed on JUCE's message thread (MessageThread); the host's main
    thread prepares and releases it and its audio thread processes it. The CLAP extensions are
    implemented in ext/, one file each, as members of this class. */
class PluginInstance : private juce::AudioProcessorListener
{
public:
    /** The most channels one port may have. */
    static constexpr int maxChannels = 8;

    /** Makes the CLAP object; the processor is built later by init. [main thread] */
    explicit PluginInstance(const clap_host_t* host);
    ~PluginInstance() override;

    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    /** The CLAP object handed to the host; its plugin_data points back here. */
    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }
    /** The instance behind a CLAP object. [any thread] */
    static PluginInstance& from(const clap_plugin_t* clapPlugin) noexcept
    {
        return *static_cast<PluginInstance*>(clapPlugin->plugin_data);
    }

    // Core plug-in calls (see clap_plugin).
    bool init();
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    void reset() noexcept;
    clap_process_status process(const clap_process_t& process) noexcept;
    const void* getExtension(const char* id) const noexcept;
    void onMainThread();

    // clap.params
    std::uint32_t paramsCount() const noexcept;
    bool paramsGetInfo(std::uint32_t index, clap_param_info_t& info) const noexcept;
    bool paramsGetValue(clap_id id, double& value) const noexcept;
    bool paramsValueToText(clap_id id, double value, char* buffer, std::uint32_t capacity) const;
    bool paramsTextToValue(clap_id id, const char* text, double& value) const;
    void paramsFlush(const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // clap.state
    bool stateSave(const clap_ostream_t& stream);
    bool stateLoad(const clap_istream_t& stream);

    // clap.audio-ports and clap.audio-ports-config
    std::uint32_t audioPortsCount(bool isInput) const noexcept;
    bool audioPortsGet(std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    std::uint32_t audioPortsConfigCount() const noexcept;
    bool audioPortsConfigGet(std::uint32_t index, clap_audio_ports_config_t& config) const;
    bool audioPortsConfigSelect(clap_id configId);

    // clap.latency, clap.tail, clap.render
    std::uint32_t latencySamples() const noexcept;
    std::uint32_t tailSamples() const noexcept;
    bool setRenderMode(clap_plugin_render_mode mode) noexcept;

    // clap.track-info
    void trackInfoChanged();

    // clap.timer-support
    void onTimer(clap_id timerId);

    // clap.gui
    GuiSession* gui() const noexcept { return guiSession.get(); }
    bool guiSupported(const char* api, bool isFloating) const noexcept;
    bool guiCreate(const char* api, bool isFloating);
    void guiDestroy();

private:
    struct PortLayout;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;

    /** Marks the calling thread in one of the thread slots for the lifetime of the object. */
    class ThreadMark
    {
    public:
        explicit ThreadMark(std::atomic<juce::Thread::ThreadID>& slotToUse) noexcept
            : slot(slotToUse)
            , previous(slotToUse.exchange(juce::Thread::getCurrentThreadId()))
        {}
        ~ThreadMark() { slot.store(previous); }
        ThreadMark(const ThreadMark&) = delete;
        ThreadMark& operator=(const ThreadMark&) = delete;

    private:
        std::atomic<juce::Thread::ThreadID>& slot;
        juce::Thread::ThreadID previous;
    };

    void applyHostEvent(const clap_event_header_t& header) noexcept;
    void runProcessor(std::uint32_t startFrame, std::uint32_t numFrames) noexcept;
    void requestFlush() noexcept;
    void mainThreadHousekeeping();
    void reportLatencyIfChanged();

    const clap_host_t* host;
    clap_plugin_t plugin{};
    juce::SharedResourcePointer<MessageThread> messageThread;
    HostExtensions hostExtensions;
    std::unique_ptr<juce::AudioProcessor> processor;
    ParameterTable parameters;
    OutgoingParameterEvents outgoing;
    std::unique_ptr<GuiSession> guiSession;

    bool active = false;
    int activeChannels = 0;
    int activeInputChannels = 0;
    std::uint32_t reportedLatency = 0;
    clap_id timerId = kClapInvalidId;
    std::array<float*, maxChannels> channelPointers{};
    juce::MidiBuffer noMidi;

    // Threads inside process/flush and inside a host-made parameter change, for the listener.
    std::atomic<juce::Thread::ThreadID> audioCallbackThread{nullptr};
    std::atomic<juce::Thread::ThreadID> hostChangeThread{nullptr};
    std::atomic<bool> latencyChanged{false};
    std::atomic<bool> parameterInfoChanged{false};
    std::atomic<bool> stateChanged{false};
};
} // namespace zorvek::clap

/*
 * Provides a minimal CLAP host for tests. ClapModule dlopens a .clap file and runs its entry,
 * TestHost fills a clap_host_t whose callbacks mostly count requests, and Instance creates and
 * initialises one plug-in through the module's factory. EventList backs the input and output event
 * queues with one vector of a union. ByteStreams backs state streams with a byte vector moved in
 * limited chunks, and Block owns the audio buffers and builds a clap_process_t. The module must
 * outlive each Instance, since destroy runs the module's code, and the TestHost must outlive it
 * too, since the plug-in reaches it through host_data.
 */
#pragma once

// A small CLAP host for tests: loads a module, creates instances, and offers event lists and
// streams. Only what the tests need; every host callback records what the plug-in asked for.

#include "plugin/clap/ParameterIdHash.h"
#include "plugin/clap/abi/ClapAudioPorts.h"
#include "plugin/clap/abi/ClapGui.h"
#include "plugin/clap/abi/ClapParams.h"
#include "plugin/clap/abi/ClapPlugin.h"
#include "plugin/clap/abi/ClapSmallExtensions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zorvek::test
{
/** A loaded .clap file; unloads it (deinit, dlclose) on destruction. */
class ClapModule
{
public:
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call. If dlopen, the
    // entry lookup or init fails, loaded() stays false, and the destructor still closes any handle
    // it got.
    explicit ClapModule(const std::string& path)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // clap_entry is looked up as a data object, the entry struct, not as a function.
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        if (entry != nullptr && entry->init(path.c_str()))
            initialised = true;
    }

    ~ClapModule()
    {
        // deinit runs before dlclose because its code lives in the library, and only when init
        // returned true.
        if (initialised)
            entry->deinit();
        if (handle != nullptr)
            dlclose(handle);
    }

    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    bool loaded() const { return initialised; }
    void* library() const { return handle; }
    const clap_plugin_entry_t* entryPoint() const { return entry; }
    // Dereferences entry, so it is only valid when loaded() is true.
    const clap_plugin_factory_t* factory() const
    {
        return static_cast<const clap_plugin_factory_t*>(entry->get_factory(kClapPluginFactoryId));
    }

private:
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    bool initialised = false;
};

/** The host side of one instance, with counters of every request. */
class TestHost
{
public:
    TestHost()
    {
        host.clap_version = kClapVersion;
        // The static callbacks below find this object again through host_data, which is why
        // copying is deleted.
        host.host_data = this;
        host.name = "Zorvek test host";
        host.vendor = "Ostrelworks";
        host.url = "";
        host.version = "1.0";
        host.get_extension = getExtension;
        // These callbacks only count. The counters are atomic because the plug-in may call from
        // its own threads while a test reads them.
        host.request_restart = [](const clap_host_t* h) { self(h).restartRequests++; };
        host.request_process = [](const clap_host_t* h) { self(h).processRequests++; };
        host.request_callback = [](const clap_host_t* h) { self(h).callbackRequests++; };

        params.rescan = [](const clap_host_t* h, clap_param_rescan_flags) { self(h).rescans++; };
        params.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
        // The thread is recorded before counting, and flushUntil polls this count to know when to
        // flush.
        params.request_flush = [](const clap_host_t* h) {
            self(h).checkNotAudioThread();
            self(h).flushRequests++;
        };
        latency.changed = [](const clap_host_t* h) { self(h).latencyChanges++; };
        state.mark_dirty = [](const clap_host_t* h) { self(h).dirtyMarks++; };
        // Every registration succeeds and receives the same id 7, whatever period is asked for.
        timers.register_timer = [](const clap_host_t* h, std::uint32_t, clap_id* id) {
            *id = 7;
            self(h).timersRegistered++;
            return true;
        };
        // Only id 7 is counted and accepted; any other id returns false.
        timers.unregister_timer = [](const clap_host_t* h, clap_id id) {
            self(h).timersUnregistered += id == 7 ? 1 : 0;
            return id == 7;
        };
        // Each query is counted, which lets tests see whether the plug-in asked. The struct is
        // zeroed first, and the flags mark name and colour as the only filled fields.
        trackInfo.get = [](const clap_host_t* h, clap_track_info_t* info) {
            self(h).trackInfoQueries++;
            *info = {};
            info->flags = CLAP_TRACK_INFO_HAS_TRACK_NAME | CLAP_TRACK_INFO_HAS_TRACK_COLOR;
            std::strcpy(info->name, "Guitar");
            info->color = {255, 200, 40, 40};
            return true;
        };
    }

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const clap_host_t* clapHost() const { return &host; }

    /** Calls on this thread count as audio-thread calls; request_flush must not come from it. */
    void setAudioThread(std::thread::id id) { audioThread = id; }

    /** The id under which the host offers track info; set before creating an instance. */
    std::string trackInfoId = kClapExtTrackInfo;

    std::atomic<int> restartRequests{0};
    std::atomic<int> processRequests{0};
    std::atomic<int> callbackRequests{0};
    std::atomic<int> flushRequests{0};
    std::atomic<int> flushRequestsFromAudioThread{0};
    std::atomic<int> rescans{0};
    std::atomic<int> latencyChanges{0};
    std::atomic<int> dirtyMarks{0};
    std::atomic<int> timersRegistered{0};
    std::atomic<int> timersUnregistered{0};
    std::atomic<int> trackInfoQueries{0};

private:
    // Recovers the TestHost from host_data, which the constructor set to this.
    static TestHost& self(const clap_host_t* h) { return *static_cast<TestHost*>(h->host_data); }

    // Ids are compared as strings, not pointers. Track info answers to trackInfoId, so a test can
    // offer it under another id; any id not listed gives nullptr.
    static const void* getExtension(const clap_host_t* h, const char* id)
    {
        auto& me = self(h);
        const std::string name(id);
        if (name == kClapExtParams)
            return &me.params;
        if (name == kClapExtLatency)
            return &me.latency;
        if (name == kClapExtState)
            return &me.state;
        if (name == kClapExtTimerSupport)
            return &me.timers;
        if (name == me.trackInfoId)
            return &me.trackInfo;
        return nullptr;
    }

    // audioThread defaults to an id that matches no thread, so without setAudioThread no call is
    // counted here.
    void checkNotAudioThread()
    {
        if (std::this_thread::get_id() == audioThread)
            flushRequestsFromAudioThread++;
    }

    // Zero-initialised, so any function pointer not assigned in the constructor is null.
    clap_host_t host{};
    clap_host_params_t params{};
    clap_host_latency_t latency{};
    clap_host_state_t state{};
    clap_host_timer_support_t timers{};
    clap_host_track_info_t trackInfo{};
    std::thread::id audioThread;
};

/** Input events kept in order, and a store for what the plug-in sends back. */
class EventList
{
public:
    // Input and output both read and write the same events vector, so a list passed as out can be
    // read back with header, value and gesture.
    EventList()
    {
        input.ctx = this;
        input.size = [](const clap_input_events_t* list) {
            return static_cast<std::uint32_t>(self(list->ctx).events.size());
        };
        input.get = [](const clap_input_events_t* list,
                       std::uint32_t index) -> const clap_event_header_t* {
            auto& me = self(list->ctx);
            return index < me.events.size() ? &me.events[index].header : nullptr;
        };
        output.ctx = this;
        // The union is zeroed before event->size bytes are copied in, so a shorter event leaves
        // the rest zero. An event larger than the union is refused with false.
        output.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) {
            auto& me = self(list->ctx);
            if (event->size > sizeof(Event))
                return false;
            Event copy{};
            std::memcpy(&copy, event, event->size);
            me.events.push_back(copy);
            return true;
        };
    }

    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    /** Room for events, so that pushing from the audio thread does not allocate. */
    void reserve(std::size_t count) { events.reserve(count); }

    // Appends a CLAP_EVENT_PARAM_VALUE at sample time. The -1 fields leave note, port, channel and
    // key unspecified. The list does not sort, so callers add events in time order.
    void addValue(clap_id id, double value, std::uint32_t time = 0)
    {
        Event event{};
        event.value.header = {sizeof(clap_event_param_value_t),
                              time,
                              CLAP_CORE_EVENT_SPACE_ID,
                              CLAP_EVENT_PARAM_VALUE,
                              0};
        event.value.param_id = id;
        event.value.note_id = -1;
        event.value.port_index = -1;
        event.value.channel = -1;
        event.value.key = -1;
        event.value.value = value;
        events.push_back(event);
    }

    void clear() { events.clear(); }
    std::size_t size() const { return events.size(); }
    // These accessors read the union as the asked type; check header(i).type first.
    const clap_event_header_t& header(std::size_t i) const { return events[i].header; }
    const clap_event_param_value_t& value(std::size_t i) const { return events[i].value; }
    const clap_event_param_gesture_t& gesture(std::size_t i) const { return events[i].gesture; }

    const clap_input_events_t* in() const { return &input; }
    const clap_output_events_t* out() const { return &output; }

private:
    // Sized to its largest member, so any of these four event kinds fits one slot.
    union Event
    {
        clap_event_header_t header;
        clap_event_param_value_t value;
        clap_event_param_gesture_t gesture;
        clap_event_transport_t transport;
    };

    static EventList& self(void* ctx) { return *static_cast<EventList*>(ctx); }

    std::vector<Event> events;
    clap_input_events_t input{};
    clap_output_events_t output{};
};

/** Byte streams that move at most chunkSize bytes per call, as slow host streams may. */
class ByteStreams
{
public:
    // The default chunk is 1 << 20 = 1,048,576 bytes per call.
    explicit ByteStreams(std::size_t chunkSizeToUse = 1 << 20)
        : chunkSize(chunkSizeToUse)
    {
        ostream.ctx = this;
        // Writes at most chunkSize bytes and reports how many, so the plug-in must loop on short
        // writes. With chunk 7, a 20-byte write takes 7, 7 and 6.
        ostream.write =
            [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
            auto& me = *static_cast<ByteStreams*>(s->ctx);
            const auto n = std::min<std::uint64_t>(size, me.chunkSize);
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            me.data.insert(me.data.end(), bytes, bytes + n);
            return static_cast<std::int64_t>(n);
        };
        istream.ctx = this;
        istream.read =
            [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
            auto& me = *static_cast<ByteStreams*>(s->ctx);
            // readPosition never passes data.size(), because each read advances it by at most
            // left.
            const auto left = me.data.size() - me.readPosition;
            // Returns 0 at the end of the data.
            const auto n = std::min<std::uint64_t>({size, me.chunkSize, left});
            if (n > 0)
                std::memcpy(buffer, me.data.data() + me.readPosition, n);
            me.readPosition += n;
            return static_cast<std::int64_t>(n);
        };
    }

    ByteStreams(const ByteStreams&) = delete;
    ByteStreams& operator=(const ByteStreams&) = delete;

    // Public so tests can inspect saved bytes or put bytes in before a load.
    std::vector<std::uint8_t> data;
    std::size_t readPosition = 0;
    const clap_ostream_t* out() const { return &ostream; }
    const clap_istream_t* in() { return &istream; }

private:
    std::size_t chunkSize;
    clap_ostream_t ostream{};
    clap_istream_t istream{};
};
/** One plug-in instance created through the module's factory and initialised. */
class Instance
{
public:
    // Extensions are queried even when init fails; a null plugin gives null extensions. The
    // methods below dereference params and state, so they assume the plug-in offers both.
    Instance(const ClapModule& module, TestHost& hostToUse)
        : host(hostToUse)
    {
        plugin = module.factory()->create_plugin(
            module.factory(), host.clapHost(), "com.ostrelworks.zorvek");
        if (plugin != nullptr && plugin->init(plugin))
            initialised = true;
        params = extension<clap_plugin_params_t>(kClapExtParams);
        state = extension<clap_plugin_state_t>(kClapExtState);
    }

    // Destroys the plug-in whenever it was created, whether or not init succeeded.
    ~Instance()
    {
        if (plugin != nullptr)
            plugin->destroy(plugin);
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Casts the untyped pointer; the caller must name the type that belongs to id.
    template <typename Extension>
    const Extension* extension(const char* id) const
    {
        return plugin == nullptr ? nullptr
                                 : static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }

    bool hasParameter(const char* parameterId) const
    {
        double value = 0.0;
        return params->get_value(plugin, clap::parameterIdHash(parameterId), &value);
    }

    // The -12345 stays only when get_value fails, after a test failure has been recorded.
    double value(const char* parameterId) const
    {
        double value = -12345.0;
        EXPECT_TRUE(params->get_value(plugin, clap::parameterIdHash(parameterId), &value))
            << parameterId;
        return value;
    }

    /** Sets a plain value through params.flush, as a host does while not processing. */
    void set(const char* parameterId, double plain)
    {
        // Fresh lists on each call. The value is sent at time 0, and any events the plug-in sends
        // back are discarded.
        EventList in;
        EventList out;
        in.addValue(clap::parameterIdHash(parameterId), plain);
        params->flush(plugin, in.in(), out.out());
    }

    // Small default chunks, 7 bytes here and 5 on load, make the plug-in loop over many short
    // writes and reads.
    std::vector<std::uint8_t> save(std::size_t chunkSize = 7) const
    {
        ByteStreams streams(chunkSize);
        EXPECT_TRUE(state->save(plugin, streams.out()));
        return streams.data;
    }

    bool load(const std::vector<std::uint8_t>& bytes, std::size_t chunkSize = 5) const
    {
        ByteStreams streams(chunkSize);
        streams.data = bytes;
        return state->load(plugin, streams.in());
    }

    /** Calls params.flush whenever the plug-in asked for it, collecting what it sends, until
        done says stop or the time runs out. */
    bool flushUntil(EventList& out, const std::function<bool()>& done, int timeoutMs = 3000)
    {
        // Polls every 2 ms and flushes once for each change in the request count, so several
        // requests between polls get one flush. Because seen starts at 0, requests made before the
        // call cause a flush on the first pass. Events accumulate in out, and if done is already
        // true nothing is flushed.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int seen = 0;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (host.flushRequests.load() != seen)
            {
                seen = host.flushRequests.load();
                EventList in;
                params->flush(plugin, in.in(), out.out());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TestHost& host;
    const clap_plugin_t* plugin = nullptr;
    bool initialised = false;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

/** Audio buffers of one block, separate or shared between input and output. */
struct Block
{
    // With inPlace, the first min(inputs, outputs) output channels point at the input vectors, so
    // the plug-in reads and writes the same memory; their own output vectors go unused.
    Block(int numInputs, int numOutputs, std::uint32_t maxFrames, bool inPlace)
        : inputs(static_cast<std::size_t>(numInputs), std::vector<float>(maxFrames))
        , outputs(static_cast<std::size_t>(numOutputs), std::vector<float>(maxFrames))
    {
        for (auto& channel : inputs)
            inputPointers.push_back(channel.data());
        for (std::size_t c = 0; c < outputs.size(); ++c)
            outputPointers.push_back(inPlace && c < inputs.size() ? inputs[c].data()
                                                                  : outputs[c].data());
        // data32 points into this Block's pointer vectors, so the Block must stay in place while a
        // clap_process_t built from it is in use.
        input.data32 = inputPointers.data();
        input.channel_count = static_cast<std::uint32_t>(numInputs);
        output.data32 = outputPointers.data();
        output.channel_count = static_cast<std::uint32_t>(numOutputs);
    }

    // A steady_time of -1 means no steady time is given. There is one input and one output port
    // and no transport. frames must not exceed maxFrames, and the returned struct points into this
    // Block and both lists.
    clap_process_t process(std::uint32_t frames, const EventList& in, const EventList& out)
    {
        clap_process_t p{};
        p.steady_time = -1;
        p.frames_count = frames;
        p.audio_inputs = &input;
        p.audio_outputs = &output;
        p.audio_inputs_count = 1;
        p.audio_outputs_count = 1;
        p.in_events = in.in();
        p.out_events = out.out();
        return p;
    }

    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    clap_audio_buffer_t input{};
    clap_audio_buffer_t output{};
};

} // namespace zorvek::test

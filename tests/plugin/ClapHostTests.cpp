// Loads the built Zorvek.clap modules the way a CLAP host does and walks every entry point.

#include "plugin/ProductIdentity.h"
#include "plugin/clap/ParameterIdHash.h"
#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <numbers>
#include <random>

namespace zorvek::test
{
namespace
{
// The layouts real hosts expect on x86-64; a wrong field type or order moves these.
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
static_assert(sizeof(clap_host_t) == 88);
static_assert(sizeof(clap_plugin_t) == 96);
static_assert(sizeof(clap_process_t) == 64);
static_assert(sizeof(clap_audio_buffer_t) == 32);
static_assert(sizeof(clap_event_header_t) == 16);
static_assert(sizeof(clap_event_param_value_t) == 56);
// A size check alone would pass if two same-sized fields swapped places, so the offset of value is
// pinned as well.
static_assert(offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_gesture_t) == 20);
static_assert(sizeof(clap_event_transport_t) == 104);
static_assert(sizeof(clap_param_info_t) == 1320);
static_assert(offsetof(clap_param_info_t, min_value) == 1296);
static_assert(sizeof(clap_audio_port_info_t) == 288);
static_assert(sizeof(clap_audio_ports_config_t) == 304);
static_assert(sizeof(clap_track_info_t) == 280);
static_assert(sizeof(clap_window_t) == 16);
// Counting in pointer widths ties the check to the number of function slots in the GUI table, not
// to a byte total.
static_assert(sizeof(clap_plugin_gui_t) == 15 * sizeof(void*));

using clap::parameterIdHash;

// A 220 Hz sine at amplitude 0.3, taken from the absolute sample index so that consecutive blocks
// join without a phase jump. For example, n = 240 at 48000 Hz is 1.1 cycles in, giving 0.3 ·
// sin(0.2π) ≈ 0.176.
float sineSample(std::int64_t n, double sampleRate)
{
    return 0.3f
           * static_cast<float>(
               std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(n) / sampleRate));
}

// Looks for a parameter-value event whose id equals the hashed name and whose value matches by
// exact double equality. For that reason callers only pass values that arrive unchanged, such as
// 0.0 and 1.0.
bool containsValue(const EventList& events, const char* parameterId, double value)
{
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events.header(i).type == CLAP_EVENT_PARAM_VALUE
            && events.value(i).param_id == parameterIdHash(parameterId)
            && events.value(i).value == value)
            return true;
    return false;
}

/** The event types sent for one parameter, in order. */
std::vector<std::uint16_t> typesFor(const EventList& events, const char* parameterId)
{
    std::vector<std::uint16_t> types;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const auto& header = events.header(i);
        // Value events are read through the value view and every other event through the gesture
        // view, since both carry a param_id. Push order is kept, so callers can compare the whole
        // sequence at once.
        const auto id = header.type == CLAP_EVENT_PARAM_VALUE ? events.value(i).param_id
                                                              : events.gesture(i).param_id;
        if (id == parameterIdHash(parameterId))
            types.push_back(header.type);
    }
    return types;
}

// This is what a processor-made change to one parameter is expected to send, in this order; tests
// compare the result of typesFor with it element by element.
const std::vector<std::uint16_t> gestureWithValue{
    CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_GESTURE_END};

class ClapModuleTest : public ::testing::TestWithParam<BuiltVariant>
{
protected:
    void SetUp() override
    {
        // The skip comes before loading, so a variant this CPU cannot run is never opened.
        if (!cpuRuns(GetParam()))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";
        module = std::make_unique<ClapModule>(GetParam().clap);
        ASSERT_TRUE(module->loaded()) << GetParam().clap << ": " << dlerror();
    }

    // Tests that need both switches check this first, so a module without them fails with a clear
    // message instead of at a later lookup.
    static bool hasSwitches(const Instance& instance)
    {
        return instance.hasParameter("footswitch") && instance.hasParameter("bypass");
    }

    // Created in SetUp and owned by the fixture, so it outlives every Instance declared in a test
    // body that borrows it.
    std::unique_ptr<ClapModule> module;
};

TEST_P(ClapModuleTest, EntryAndFactoryDescribeOnePlugin)
{
    const auto* entry = module->entryPoint();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 7u);
    // An unknown factory id must return null rather than some other factory.
    EXPECT_EQ(entry->get_factory("clap.no-such-factory"), nullptr);

    // Only clap_entry is exported.
    EXPECT_EQ(dlsym(module->library(), "createPluginFilter"), nullptr);
    EXPECT_EQ(dlsym(module->library(), "_ZN4juce14MessageManager11getInstanceEv"), nullptr);

    const auto* factory = module->factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    // There is one plugin, so index 1, just past the count, must give null instead of reading
    // beyond the list.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);

    const auto* descriptor = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->clap_version.major, 1u);
    EXPECT_STREQ(descriptor->id, "com.ostrelworks.zorvek");
    EXPECT_STREQ(descriptor->name, "Zorvek");
    EXPECT_STREQ(descriptor->vendor, "Ostrelworks");
    EXPECT_STREQ(descriptor->version, zorvek::product::version);
    EXPECT_STREQ(descriptor->description, "Zorvek");
    EXPECT_STREQ(descriptor->url, "");
    EXPECT_STREQ(descriptor->manual_url, "");
    EXPECT_STREQ(descriptor->support_url, "");
    std::vector<std::string> features;
    // The features array ends at a null pointer, so the loop stops there and collects every string
    // before it.
    for (auto* const* feature = descriptor->features; *feature != nullptr; ++feature)
        features.emplace_back(*feature);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "chorus"}));

    TestHost host;
    // Any id other than the descriptor's must yield no plugin, even with a valid host.
    EXPECT_EQ(factory->create_plugin(factory, host.clapHost(), "com.ostrelworks.other"), nullptr);
}

TEST_P(ClapModuleTest, OffersEveryExtension)
{
    // The host is declared outside the inner block so that its timer counters can still be read at
    // the end, after the Instance has been destroyed.
    TestHost host;
    {
        Instance instance(*module, host);
        ASSERT_TRUE(instance.initialised);
        const auto* plugin = instance.plugin;

        for (const char* id : {kClapExtLatency,
                               kClapExtTail,
                               kClapExtRender,
                               kClapExtState,
                               kClapExtTrackInfo,
                               kClapExtAudioPorts,
                               kClapExtAudioPortsConfig,
                               kClapExtParams,
                               kClapExtNotePorts,
                               kClapExtNoteName,
                               kClapExtTimerSupport,
                               kClapExtGui})
            EXPECT_NE(plugin->get_extension(plugin, id), nullptr) << id;
        EXPECT_EQ(plugin->get_extension(plugin, "clap.no-such-extension"), nullptr);

        const auto* notePorts = instance.extension<clap_plugin_note_ports_t>(kClapExtNotePorts);
        EXPECT_EQ(notePorts->count(plugin, true), 0u);
        EXPECT_EQ(notePorts->count(plugin, false), 0u);
        const auto* noteNames = instance.extension<clap_plugin_note_name_t>(kClapExtNoteName);
        EXPECT_EQ(noteNames->count(plugin), 0u);

        const auto* tail = instance.extension<clap_plugin_tail_t>(kClapExtTail);
        EXPECT_EQ(tail->get(plugin), 0u);
        const auto* render = instance.extension<clap_plugin_render_t>(kClapExtRender);
        EXPECT_FALSE(render->has_hard_realtime_requirement(plugin));
        EXPECT_TRUE(render->set(plugin, CLAP_RENDER_OFFLINE));
        EXPECT_TRUE(render->set(plugin, CLAP_RENDER_REALTIME));

        // Initialisation must already have asked the host for track info; calling changed must
        // make the plugin ask again, which raises the count.
        EXPECT_GE(host.trackInfoQueries.load(), 1);
        instance.extension<clap_plugin_track_info_t>(kClapExtTrackInfo)->changed(plugin);
        EXPECT_GE(host.trackInfoQueries.load(), 2);

        // Exactly one timer is registered while the instance lives, and the check at the end
        // expects exactly one unregistration once it is gone.
        EXPECT_EQ(host.timersRegistered.load(), 1);
        instance.extension<clap_plugin_timer_support_t>(kClapExtTimerSupport)->on_timer(plugin, 7);

        const auto* ports = instance.extension<clap_plugin_audio_ports_t>(kClapExtAudioPorts);
        ASSERT_EQ(ports->count(plugin, true), 1u);
        ASSERT_EQ(ports->count(plugin, false), 1u);
        clap_audio_port_info_t info{};
        ASSERT_TRUE(ports->get(plugin, 0, false, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_NE(info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        EXPECT_FALSE(ports->get(plugin, 1, false, &info));

        // The GUI is offered exactly when there is an editor: embedded X11 only, never floating.
        const auto* gui = instance.extension<clap_plugin_gui_t>(kClapExtGui);
        const char* api = nullptr;
        bool floating = true;
        // Whether a preferred API is reported decides whether an editor exists, and that answer
        // must match what is_api_supported says for embedded x11.
        const bool hasGui = gui->get_preferred_api(plugin, &api, &floating);
        EXPECT_EQ(gui->is_api_supported(plugin, "x11", false), hasGui);
        EXPECT_FALSE(gui->is_api_supported(plugin, "x11", true));
        EXPECT_FALSE(gui->is_api_supported(plugin, "win32", false));
        if (hasGui)
        {
            EXPECT_STREQ(api, "x11");
            EXPECT_FALSE(floating);
            ASSERT_TRUE(gui->create(plugin, "x11", false));
            std::uint32_t width = 0;
            std::uint32_t height = 0;
            EXPECT_TRUE(gui->get_size(plugin, &width, &height));
            EXPECT_GT(width, 0u);
            EXPECT_GT(height, 0u);
            gui->destroy(plugin);
        }
        else
        {
            EXPECT_FALSE(gui->create(plugin, "x11", false));
        }
    }
    EXPECT_EQ(host.timersUnregistered.load(), 1);
}

TEST_P(ClapModuleTest, PortConfigurationsFollowTheProcessor)
{
    TestHost host;
    Instance instance(*module, host);
    const auto* plugin = instance.plugin;
    const auto* configs =
        instance.extension<clap_plugin_audio_ports_config_t>(kClapExtAudioPortsConfig);
    const auto* ports = instance.extension<clap_plugin_audio_ports_t>(kClapExtAudioPorts);

    // Every offered configuration is selected in turn, and the port info read back must match the
    // counts it declared.
    const auto count = configs->count(plugin);
    ASSERT_GE(count, 1u);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        clap_audio_ports_config_t config{};
        ASSERT_TRUE(configs->get(plugin, i, &config));
        SCOPED_TRACE(config.name);
        ASSERT_TRUE(configs->select(plugin, config.id));

        clap_audio_port_info_t in{};
        clap_audio_port_info_t out{};
        ASSERT_TRUE(ports->get(plugin, 0, true, &in));
        ASSERT_TRUE(ports->get(plugin, 0, false, &out));
        EXPECT_EQ(in.channel_count, config.main_input_channel_count);
        EXPECT_EQ(out.channel_count, config.main_output_channel_count);
        // An in-place pairing is declared exactly when input and output have the same channel
        // count.
        EXPECT_EQ(in.in_place_pair == 0u, in.channel_count == out.channel_count);

        // Process a block in this layout: mono input reaches both outputs of mono-to-stereo.
        ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
        EXPECT_FALSE(configs->select(plugin, config.id)) << "no layout change while active";
        Block block(
            static_cast<int>(in.channel_count), static_cast<int>(out.channel_count), 256, false);
        EventList inEvents;
        EventList outEvents;
        // Four 256-frame blocks; the sample index b·256+n keeps the sine continuous across them.
        for (int b = 0; b < 4; ++b)
        {
            for (auto& channel : block.inputs)
                for (std::size_t n = 0; n < channel.size(); ++n)
                    channel[n] = sineSample(b * 256 + static_cast<std::int64_t>(n), 48000.0);
            auto p = block.process(256, inEvents, outEvents);
            EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE);
        }
        // Only finiteness is checked here; the values themselves are not compared with anything.
        for (const auto& channel : block.outputs)
            for (float sample : channel)
                ASSERT_TRUE(std::isfinite(sample));
        plugin->deactivate(plugin);
    }
}

TEST_P(ClapModuleTest, ParametersCarryHashedIdsRangesAndTexts)
{
    TestHost host;
    Instance instance(*module, host);
    ASSERT_TRUE(hasSwitches(instance)) << "the module offers no footswitch/bypass parameters";
    const auto* plugin = instance.plugin;
    const auto* params = instance.params;

    // One row per parameter, in the order get_info must list them: the range, the default and the
    // two flags expected.
    struct Expected
    {
        const char* id;
        double min, max, defaultValue;
        bool stepped, bypass;
    };
    const Expected expected[]{
        {"rate", 0.5, 10.0, 2.875, false, false},
        {"wave", 0.0, 1.0, 0.5, false, false},
        {"depth", 0.0, 1.0, 0.5, false, false},
        {"footswitch", 0.0, 1.0, 0.0, true, false},
        {"bypass", 0.0, 1.0, 0.0, true, true},
        {"bufferedBypass", 0.0, 1.0, 0.0, true, false},
        {"calibrationSource", 0.0, 1.0, 0.0, true, false},
        {"calibrationLevel", -20.0, 40.0, 12.2, false, false},
    };
    ASSERT_EQ(params->count(plugin), std::size(expected));
    EXPECT_EQ(parameterIdHash("rate"), 3493088u); // "rate".hashCode() in the h * 31 + c sense

    // Index i passed to get_info must describe row i of the table, so the plugin's order is part
    // of what is being checked.
    for (std::uint32_t i = 0; i < std::size(expected); ++i)
    {
        const auto& row = expected[i];
        SCOPED_TRACE(row.id);
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(plugin, i, &info));
        EXPECT_EQ(info.id, parameterIdHash(row.id));
        EXPECT_NEAR(info.min_value, row.min, 1e-6);
        EXPECT_NEAR(info.max_value, row.max, 1e-6);
        // Defaults use a looser tolerance than the range, and the live value must equal the
        // default before anything has been set.
        EXPECT_NEAR(info.default_value, row.defaultValue, 1e-4);
        EXPECT_NEAR(instance.value(row.id), row.defaultValue, 1e-4);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.stepped);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, row.bypass);
        EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);

        // Text and value agree both ways through the parameter's own texts.
        char text[64]{};
        // A round trip at the maximum: the text must parse back to within 1e-6 of max, so
        // value_to_text has to print enough digits.
        ASSERT_TRUE(params->value_to_text(plugin, info.id, row.max, text, sizeof(text)));
        double back = -1.0;
        ASSERT_TRUE(params->text_to_value(plugin, info.id, text, &back));
        EXPECT_NEAR(back, row.max, 1e-6) << text;
    }
    // One past the last index must fail; the test passes nullptr for info, so the call is expected
    // to return false without crashing.
    EXPECT_FALSE(
        params->get_info(plugin, static_cast<std::uint32_t>(std::size(expected)), nullptr));

    char text[16]{};
    ASSERT_TRUE(
        params->value_to_text(plugin, parameterIdHash("footswitch"), 1.0, text, sizeof(text)));
    EXPECT_STREQ(text, "NORMAL");
    ASSERT_TRUE(
        params->value_to_text(plugin, parameterIdHash("footswitch"), 0.0, text, sizeof(text)));
    EXPECT_STREQ(text, "EFFECT");
    ASSERT_TRUE(params->value_to_text(
        plugin, parameterIdHash("calibrationSource"), 1.0, text, sizeof(text)));
    EXPECT_STREQ(text, "DI");
    // A tiny buffer is filled, cut and terminated.
    char tiny[3]{'x', 'x', 'x'};
    ASSERT_TRUE(
        params->value_to_text(plugin, parameterIdHash("footswitch"), 1.0, tiny, sizeof(tiny)));
    // With three bytes, at most two characters fit, so the terminator must land in the last byte
    // and overwrite the 'x'.
    EXPECT_EQ(tiny[2], '\0');
    double ignored = 0.0;
    // An id that belongs to no parameter must be refused.
    EXPECT_FALSE(params->get_value(plugin, 12345u, &ignored));

    // Host values reach the processor, clamped to the range, without being echoed back.
    EventList in;
    EventList out;
    // Depth 3.0 lies above its maximum of 1.0 and must come back as 1.0, while rate 7.5 is in
    // range and arrives as sent.
    in.addValue(parameterIdHash("rate"), 7.5);
    in.addValue(parameterIdHash("depth"), 3.0);
    params->flush(plugin, in.in(), out.out());
    EXPECT_NEAR(instance.value("rate"), 7.5, 1e-4);
    EXPECT_NEAR(instance.value("depth"), 1.0, 1e-6);
    EXPECT_TRUE(typesFor(out, "rate").empty());
}

TEST_P(ClapModuleTest, ProcessesAtEachRateWithParameterEventsAndNoAllocation)
{
    // Three rates times two buffer modes give six fresh hosts and instances, so no state carries
    // over between combinations.
    for (const double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        for (const bool inPlace : {false, true})
        {
            SCOPED_TRACE(testing::Message() << sampleRate << (inPlace ? " in place" : " separate"));
            TestHost host;
            // Marks this thread as the audio thread, so the host can count any flush requests made
            // from it (checked after deactivate).
            host.setAudioThread(std::this_thread::get_id());
            Instance instance(*module, host);
            const auto* plugin = instance.plugin;
            ASSERT_TRUE(instance.hasParameter("rate"));

            constexpr std::uint32_t maxFrames = 512;
            ASSERT_TRUE(plugin->activate(plugin, sampleRate, 1, maxFrames));
            ASSERT_TRUE(plugin->start_processing(plugin));
            Block block(2, 2, maxFrames, inPlace);
            EventList in;
            EventList out;
            // Output events are pushed during process, inside the allocation guard; reserving room
            // first keeps the list's own growth out of the count.
            in.reserve(16);
            out.reserve(64);
            std::int64_t position = 0;
            // Block sizes include a single frame and an empty block as edge cases; one round adds
            // up to 2387 frames.
            const std::uint32_t sizes[]{512, 1, 0, 37, 480, 512, 333, 512};
            for (int round = 0; round < 6; ++round)
            {
                for (const auto frames : sizes)
                {
                    for (auto& channel : block.inputs)
                        for (std::uint32_t n = 0; n < frames; ++n)
                            channel[n] = sineSample(position + n, sampleRate);
                    in.clear();
                    out.clear();
                    // Only blocks longer than 10 frames carry events, placed at offsets 3,
                    // frames/2 and frames-1 so all lie inside the block. For example, 37 frames
                    // puts them at 3, 18 and 36.
                    if (frames > 10)
                    {
                        // Rate is 1+round, so the last round (round 5) leaves 6.0, which is
                        // checked after the loops.
                        in.addValue(parameterIdHash("rate"), 1.0 + round, 3);
                        in.addValue(parameterIdHash("depth"), 0.9, frames / 2);
                        // Wave grows from 0 to 0.25·5/6 ≈ 0.208, staying inside its range.
                        in.addValue(parameterIdHash("wave"), 0.25 * round / 6.0, frames - 1);
                    }
                    auto p = block.process(frames, in, out);
                    std::size_t allocations = 0;
                    {
                        // The guard covers only the process call, so filling inputs and building
                        // the process struct are never counted.
                        const AllocationGuard guard;
                        EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE);
                        allocations = guard.allocations();
                    }
                    EXPECT_EQ(allocations, 0u) << "round " << round << ", block of " << frames;
                    for (std::uint32_t n = 0; n < frames; ++n)
                        ASSERT_TRUE(std::isfinite(block.outputPointers[0][n])
                                    && std::isfinite(block.outputPointers[1][n]));
                    position += frames;
                }
            }
            EXPECT_NEAR(instance.value("rate"), 6.0, 1e-4);
            EXPECT_NEAR(instance.value("depth"), 0.9, 1e-4);
            plugin->stop_processing(plugin);
            plugin->reset(plugin);
            plugin->deactivate(plugin);
            // Parameter changes during processing must not lead the plugin to ask for a flush from
            // the audio thread.
            EXPECT_EQ(host.flushRequestsFromAudioThread.load(), 0);
        }
    }
}

TEST_P(ClapModuleTest, StateRoundTripsIntoASecondInstanceThroughShortStreams)
{
    TestHost hostA;
    TestHost hostB;
    // Each instance has its own host, so nothing can pass from a to b except through the saved
    // bytes.
    Instance a(*module, hostA);
    Instance b(*module, hostB);
    ASSERT_TRUE(a.hasParameter("rate"));
    a.set("rate", 5.5);
    a.set("depth", 0.25);
    a.set("calibrationSource", 1.0);
    a.set("calibrationLevel", 20.5);

    const auto saved = a.save(7);
    // The stream arguments differ for a's save, b's load and b's save; b's bytes must still equal
    // a's exactly, so the format cannot depend on how the stream is cut.
    ASSERT_TRUE(b.load(saved, 5));
    EXPECT_EQ(b.save(3), saved);
    EXPECT_NEAR(b.value("rate"), 5.5, 1e-4);
    EXPECT_NEAR(b.value("depth"), 0.25, 1e-4);
    EXPECT_NEAR(b.value("calibrationSource"), 1.0, 1e-6);
    EXPECT_NEAR(b.value("calibrationLevel"), 20.5, 1e-4);
}

TEST_P(ClapModuleTest, GarbageAndTruncatedStateAreRefusedAndChangeNothing)
{
    TestHost host;
    Instance instance(*module, host);
    ASSERT_TRUE(instance.hasParameter("rate"));
    instance.set("rate", 8.0);
    const auto before = instance.save();

    // A fixed seed makes the garbage the same on every run, so a failure can be reproduced.
    std::mt19937 random(17);
    std::vector<std::uint8_t> garbage(300);
    for (auto& byte : garbage)
        byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> hugeLength{'V', 'C', '2', '!', 0xff, 0xff, 0xff, 0x7f, '<', 'P', 0};
    // The refused inputs are an empty stream, random bytes, the hugeLength buffer, the first half
    // of a valid state, and its first 8 bytes (or fewer if the state is shorter).
    const std::vector<std::vector<std::uint8_t>> bad{
        {},
        garbage,
        hugeLength,
        std::vector<std::uint8_t>(before.begin(),
                                  before.begin() + static_cast<long>(before.size() / 2)),
        std::vector<std::uint8_t>(
            before.begin(), before.begin() + std::min<long>(8, static_cast<long>(before.size()))),
    };
    for (std::size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(instance.load(bad[i]));
        // A refused load must leave every value as it was, shown by saving the same bytes as
        // before.
        EXPECT_EQ(instance.save(), before);
    }
    // After all the refusals, the valid state must still load.
    EXPECT_TRUE(instance.load(before));

    // A stream that fails is reported as a failed load.
    clap_istream_t failing{
        nullptr, [](const clap_istream_t*, void*, std::uint64_t) -> std::int64_t { return -1; }};
    // The read callback returns -1 on every call, so the very first read already fails.
    EXPECT_FALSE(instance.state->load(instance.plugin, &failing));
    EXPECT_EQ(instance.save(), before);
}

TEST_P(ClapModuleTest, FootswitchAndBypassFollowEachOtherThroughFlush)
{
    TestHost host;
    Instance instance(*module, host);
    ASSERT_TRUE(hasSwitches(instance)) << "the module offers no footswitch/bypass parameters";

    // The host clicks the footswitch; the processor moves "bypass" on its own timer, and the
    // change comes back as a gesture with its value, through flush while not processing.
    instance.set("footswitch", 1.0);
    EventList out;
    // flushUntil keeps flushing until three bypass events have arrived, which allows for the
    // processor's own timer.
    ASSERT_TRUE(instance.flushUntil(out, [&] { return typesFor(out, "bypass").size() >= 3; }));
    EXPECT_EQ(typesFor(out, "bypass"), gestureWithValue);
    EXPECT_TRUE(containsValue(out, "bypass", 1.0));
    EXPECT_TRUE(typesFor(out, "footswitch").empty()) << "the host's own change is not echoed";
    // Exact comparison is fine here, because a stepped switch is set to exactly 1.0.
    EXPECT_EQ(instance.value("bypass"), 1.0);

    // And the other way round.
    out.clear();
    instance.set("bypass", 0.0);
    ASSERT_TRUE(instance.flushUntil(out, [&] { return typesFor(out, "footswitch").size() >= 3; }));
    EXPECT_EQ(typesFor(out, "footswitch"), gestureWithValue);
    EXPECT_TRUE(containsValue(out, "footswitch", 0.0));
    EXPECT_EQ(instance.value("footswitch"), 0.0);
}

TEST_P(ClapModuleTest, FootswitchChangesLeaveThroughProcessWhileActive)
{
    TestHost host;
    // Marks this thread as the audio thread, so the check after the loop can tell whether the
    // plugin asked for a flush from within process.
    host.setAudioThread(std::this_thread::get_id());
    Instance instance(*module, host);
    ASSERT_TRUE(hasSwitches(instance)) << "the module offers no footswitch/bypass parameters";
    const auto* plugin = instance.plugin;
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 256));
    ASSERT_TRUE(plugin->start_processing(plugin));

    Block block(2, 2, 256, true);
    EventList in;
    EventList out;
    EventList collected;
    // The footswitch event sits at frame 100 of the first block only; the in list is cleared after
    // the first process call, so later blocks carry no input events.
    in.addValue(parameterIdHash("footswitch"), 1.0, 100);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Keeps processing blocks until three bypass events have been collected or 3 s have passed;
    // the 5 ms sleep gives the processor's timer real time to move bypass.
    while (typesFor(collected, "bypass").size() < 3 && std::chrono::steady_clock::now() < end)
    {
        out.clear();
        auto p = block.process(256, in, out);
        ASSERT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE);
        in.clear();
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            // Every output event must fall inside the 256-frame block it was sent in.
            ASSERT_LT(out.header(i).time, 256u);
            // out is cleared each block, so events are gathered into collected: value events are
            // re-added by id and value, and all others go through collected's output interface.
            if (out.header(i).type == CLAP_EVENT_PARAM_VALUE)
                collected.addValue(out.value(i).param_id, out.value(i).value);
            else
                collected.out()->try_push(collected.out(), &out.header(i));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(typesFor(collected, "bypass"), gestureWithValue);
    EXPECT_TRUE(containsValue(collected, "bypass", 1.0));
    // The changes must leave through process output events, with no flush requested from the audio
    // thread.
    EXPECT_EQ(host.flushRequestsFromAudioThread.load(), 0);
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
}

// Without a built module (plug-ins switched off) there is nothing to instantiate.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClapModuleTest);
// Runs the whole suite once per module returned by builtVariants(true, false), with rows named by
// rowName.
INSTANTIATE_TEST_SUITE_P(Variants,
                         ClapModuleTest,
                         ::testing::ValuesIn(builtVariants(true, false)),
                         rowName);
} // namespace
} // namespace zorvek::test

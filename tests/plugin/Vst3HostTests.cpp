// Zorvek.vst3 of each built variant, loaded through JUCE's own VST3 hosting and through the
// module's raw factory.

#include "plugin/ProductIdentity.h"
#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ParameterByName.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace zorvek::test
{
// The part of the VST3 factory interface this test reads, laid out as the module's vtable is.
// Outside the anonymous namespace: with internal linkage the compiler may assume nothing derives
// from these interfaces and devirtualise the calls.
struct FactoryInfo
{
    // getFactoryInfo writes straight into this struct, so the array sizes and the trailing flags
    // must match the module's layout byte for byte.
    char vendor[64];
    char url[256];
    char email[128];
    std::int32_t flags;
};

// cid is 16 raw bytes, not a terminated string, so the test compares a fixed 8-byte slice of it.
struct ClassInfo
{
    unsigned char cid[16];
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

// The virtual functions follow the module's vtable order, so inserting or reordering one here
// would call the wrong slot through the pointer GetPluginFactory returns.
class RawPluginFactory
{
public:
    virtual std::int32_t queryInterface(const char* iid, void** object) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;
    virtual std::int32_t getFactoryInfo(FactoryInfo* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual std::int32_t getClassInfo(std::int32_t index, ClassInfo* info) = 0;

protected:
    // Protected and non-virtual: the object belongs to the module and is given back with release,
    // never deleted through this type.
    ~RawPluginFactory() = default;
};

namespace
{
// Each row is one built variant. SetUp scans its bundle and leaves the single description in
// types, which createInstance and the tests read as types[0].
class Vst3ModuleTest : public ::testing::TestWithParam<BuiltVariant>
{
protected:
    void SetUp() override
    {
        // cpuRuns decides whether this machine can run the variant's code; if not, the row is
        // skipped before the module is scanned or loaded.
        if (!cpuRuns(GetParam()))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";

        format.findAllTypesForFile(types, GetParam().vst3);
        // Exactly one type is required, because every test indexes types[0].
        ASSERT_EQ(types.size(), 1) << GetParam().vst3;
    }

    // Uses EXPECT because gtest's ASSERT cannot return from a non-void function; each caller
    // follows with its own ASSERT_NE, and JUCE's error text goes into the failure message.
    std::unique_ptr<juce::AudioPluginInstance> createInstance(double sampleRate, int blockSize)
    {
        juce::String error;
        auto instance =
            format.createInstanceFromDescription(*types[0], sampleRate, blockSize, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    // Declared first so JUCE is set up before format and types are built, and shut down after they
    // are destroyed (members are destroyed in reverse order).
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_P(Vst3ModuleTest, ExportsItsEntryPointsAndFactoryIdentity)
{
    // This is the fixed location of the Linux x86-64 binary inside the .vst3 bundle.
    const auto library = juce::File(GetParam().vst3)
                             .getChildFile("Contents/x86_64-linux/Zorvek.so")
                             .getFullPathName();
    // RTLD_NOW resolves every symbol at once, so a missing one fails here. dlopen of a file
    // already loaded returns the same module with its reference count raised.
    void* handle = dlopen(library.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

    using ModuleEntry = bool (*)(void*);
    using ModuleExit = bool (*)();
    using GetFactory = RawPluginFactory* (*)();
    // These are the unmangled C entry points a Linux VST3 module exports; the test only checks
    // that they exist.
    auto entry = reinterpret_cast<ModuleEntry>(dlsym(handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExit>(dlsym(handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(exit, nullptr);
    ASSERT_NE(getFactory, nullptr);

    // JUCE's hosting has already entered this module (the same file, loaded once per process);
    // its entry and exit stay with it, this test only reads the factory.
    auto* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    // Zero-initialised, so if the factory fills nothing the vendor is empty and the string check
    // fails cleanly.
    FactoryInfo info{};
    factory->getFactoryInfo(&info);
    EXPECT_STREQ(info.vendor, "Ostrelworks");

    std::vector<std::string> categories;
    // The expected list below requires exactly two classes, and each must carry the same name and
    // codes.
    for (std::int32_t i = 0; i < factory->countClasses(); ++i)
    {
        ClassInfo classInfo{};
        factory->getClassInfo(i, &classInfo);
        // The category is read as a C string, so it must end in a zero within its 32 bytes.
        categories.emplace_back(classInfo.category);
        EXPECT_STREQ(classInfo.name, "Zorvek");
        // The third and fourth words of each class ID are the manufacturer and plug-in codes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(classInfo.cid) + 8, 8), "OstlZrvk");
    }
    // Comparing vectors checks both how many classes there are and which index holds which
    // category.
    EXPECT_EQ(categories,
              (std::vector<std::string>{"Audio Module Class", "Component Controller Class"}));

    // release returns the reference GetPluginFactory handed out; dlclose drops only the count this
    // test's dlopen added.
    factory->release();
    dlclose(handle);
}

TEST_P(Vst3ModuleTest, DescribesItselfAsAStereoModulationEffect)
{
    const auto& description = *types[0];
    EXPECT_EQ(description.name, "Zorvek");
    EXPECT_EQ(description.manufacturerName, "Ostrelworks");
    // The scanned version must equal the one compiled into the product identity.
    EXPECT_EQ(description.version, zorvek::product::version);
    EXPECT_EQ(description.category, "Fx|Modulation");
    EXPECT_EQ(description.pluginFormatName, "VST3");
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);

    auto instance = createInstance(48000.0, 512);
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());
    EXPECT_EQ(instance->getTailLengthSeconds(), 0.0);

    using Set = juce::AudioChannelSet;
    // Builds a layout of one input bus and one output bus. The checks accept stereo to stereo,
    // mono to mono and mono to stereo, but reject stereo folded down to mono.
    const auto layout = [](Set in, Set out) {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add(in);
        result.outputBuses.add(out);
        return result;
    };
    EXPECT_TRUE(instance->checkBusesLayoutSupported(layout(Set::stereo(), Set::stereo())));
    EXPECT_TRUE(instance->checkBusesLayoutSupported(layout(Set::mono(), Set::mono())));
    EXPECT_TRUE(instance->checkBusesLayoutSupported(layout(Set::mono(), Set::stereo())));
    EXPECT_FALSE(instance->checkBusesLayoutSupported(layout(Set::stereo(), Set::mono())));
}

TEST_P(Vst3ModuleTest, OffersTheEightParametersWithTheirTexts)
{
    auto instance = createInstance(48000.0, 512);
    ASSERT_NE(instance, nullptr);

    juce::StringArray names;
    // getName(100) allows up to 100 characters, so no name is cut; joining the names in order also
    // fixes the parameter order hosts see.
    for (auto* parameter : instance->getParameters())
        names.add(parameter->getName(100));
    EXPECT_EQ(names.joinIntoString(","),
              "Rate,Wave,Depth,Footswitch,Bypass,Buffered Bypass,Calibration Source,"
              "Calibration Level");

    auto* rate = findParameter(*instance, "Rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->getLabel(), "Hz");
    EXPECT_EQ(rate->getText(rate->getDefaultValue(), 100), "2.875");

    auto* footswitch = findParameter(*instance, "Footswitch");
    ASSERT_NE(footswitch, nullptr);
    // Normalised 1 reads NORMAL and 0 reads EFFECT; the latency test sets 1 to reach the dry
    // signal.
    EXPECT_EQ(footswitch->getText(1.0f, 100), "NORMAL");
    EXPECT_EQ(footswitch->getText(0.0f, 100), "EFFECT");

    auto* level = findParameter(*instance, "Calibration Level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getLabel(), "dBu");
    // The expected default assumes a range from -20 dBu spanning 60 dB: 12.2 dBu gives (12.2 + 20)
    // / 60, about 0.5367.
    EXPECT_NEAR(level->getDefaultValue(), (12.2f + 20.0f) / 60.0f, 1e-5f);

    // Compared by pointer: the host's bypass must be the plug-in's own Bypass parameter.
    EXPECT_EQ(instance->getBypassParameter(), findParameter(*instance, "Bypass"));
}

// At each rate the footswitch fades to the dry signal, which must then arrive exactly as late as
// the reported latency says.
TEST_P(Vst3ModuleTest, ProcessesAudioAndReportsTheMeasuredLatencyAtEachRate)
{
    for (const double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        constexpr int blockSize = 256;
        auto instance = createInstance(sampleRate, blockSize);
        ASSERT_NE(instance, nullptr);
        instance->prepareToPlay(sampleRate, blockSize);
        // The module announces a new latency through the host's run loop, as a real host sees it.
        zorvek::test::pumpMessagesUntil(
            [&] { return sampleRate == 48000.0 || instance->getLatencySamples() != 16; }, 2000);
        const int latency = instance->getLatencySamples();
        if (sampleRate == 48000.0)
        {
            EXPECT_EQ(latency, 16);
        }
        else
        {
            // The bound is strict and the product is truncated to int: above 32 at 96 kHz, and
            // above 14 at 44.1 kHz (14.7 truncated).
            EXPECT_GT(latency, (int)(16 * sampleRate / 48000.0)) << sampleRate;
        }

        juce::MidiBuffer midi;
        // The input depends only on absolute sample index and channel, so the expected delayed
        // output can be recomputed for any earlier position.
        const auto inputAt = [](std::int64_t n, int channel) {
            return 0.25f * std::sin(0.01f * (float)n + (float)channel);
        };

        std::int64_t position = 0;
        juce::AudioBuffer<float> buffer(2, blockSize);
        double energy = 0.0;
        bool finite = true;
        // Fills the buffer with the next block, processes it in place, folds every output sample
        // into finite and energy, and advances position by one block.
        const auto runBlock = [&] {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(channel, i, inputAt(position + i, channel));
            instance->processBlock(buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float y = buffer.getSample(channel, i);
                    finite = finite && std::isfinite(y);
                    energy += (double)y * y;
                }
            position += blockSize;
        };

        // 40 blocks are 10240 samples; the input alone carries about 0.25 squared / 2 x 2 x 10240
        // = 640, so an energy above 1 only rules out silence.
        for (int b = 0; b < 40; ++b)
            runBlock();
        EXPECT_TRUE(finite) << sampleRate;
        EXPECT_GT(energy, 1.0) << sampleRate;

        auto* footswitch = findParameter(*instance, "Footswitch");
        ASSERT_NE(footswitch, nullptr);
        // Eight more blocks (2048 samples) outlast a 10 ms fade even at 96 kHz (960 samples), so
        // the last block is pure delayed input.
        footswitch->setValueNotifyingHost(1.0f);
        for (int b = 0; b < 8; ++b)
            runBlock();

        // start is the absolute index of the last block's first sample; each output must equal the
        // input from latency samples earlier, bit for bit.
        const auto start = position - blockSize;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ(buffer.getSample(channel, i), inputAt(start + i - latency, channel))
                    << "rate " << sampleRate << " channel " << channel << " sample " << i;
        instance->releaseResources();
    }
}

TEST_P(Vst3ModuleTest, StateRoundTripsIntoASecondInstance)
{
    auto first = createInstance(48000.0, 512);
    auto second = createInstance(48000.0, 512);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Six parameters are set to chosen normalised values; Footswitch and Bypass are not in the
    // list.
    const std::pair<const char*, float> changes[] = {{"Rate", 0.8f},
                                                     {"Wave", 0.1f},
                                                     {"Depth", 0.9f},
                                                     {"Buffered Bypass", 1.0f},
                                                     {"Calibration Source", 1.0f},
                                                     {"Calibration Level", 0.25f}};
    for (const auto& [name, value] : changes)
        findParameter(*first, name)->setValueNotifyingHost(value);

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    second->setStateInformation(state.getData(), (int)state.getSize());

    // The comparison is against first's read-back values, not the requested ones, so a value the
    // parameter rounded to its steps still matches.
    for (const auto& [name, value] : changes)
        EXPECT_NEAR(findParameter(*second, name)->getValue(),
                    findParameter(*first, name)->getValue(),
                    1e-6f)
            << name;
}

INSTANTIATE_TEST_SUITE_P(BuiltVariants,
                         Vst3ModuleTest,
                         ::testing::ValuesIn(builtVariants(false, true)),
                         rowName);
// If no variant was built the suite has no rows, and this keeps gtest from reporting that as an
// error.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Vst3ModuleTest);
} // namespace
} // namespace zorvek::test

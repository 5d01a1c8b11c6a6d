/*
 * Tests the processor's identity, bus rules, saved state and the pairing of footswitch and host
 * bypass. State tests capture getStateInformation as a byte vector so whole blocks can be
 * compared. The corrupt-block rows build their headers by hand with binaryBlock. Switch tests set
 * parameters either on the message thread or on a joined worker thread. They then pump messages
 * until the processor's timer has brought the switches into the expected state, compared as
 * describe strings so that failures print readably.
 */
#include "processor/ZorvekProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace zorvek
{
namespace
{
using test::setParameter;
using test::valueOf;

class ProcessorStateTest : public ::testing::Test
{
protected:
    // Copies the state into a vector so two states compare with == and the header can be read by
    // offset.
    static std::vector<char> stateOf(ZorvekProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        const auto* bytes = static_cast<const char*>(block.getData());
        return {bytes, bytes + block.getSize()};
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(ProcessorStateTest, FreshProcessorHasDefaultsAndReportsSixteenSamples)
{
    ZorvekProcessor processor;
    EXPECT_EQ(processor.getName(), "Zorvek");
    EXPECT_EQ(processor.getLatencySamples(), 16);
    // Before any switch has moved, the footswitch is the deciding switch.
    EXPECT_TRUE(processor.isFootswitchDecisive());
    EXPECT_EQ(processor.getBypassParameter(), processor.apvts.getParameter("bypass"));
    // Eight parameters, the same count the saved XML must hold as child elements below.
    EXPECT_EQ(processor.getParameters().size(), 8);
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
}

TEST_F(ProcessorStateTest, LiveInstanceCountFollowsConstructionAndDestruction)
{
    // The count is global, so the test checks changes relative to its starting value, not absolute
    // numbers.
    const int before = liveInstanceCount.load();
    {
        ZorvekProcessor first;
        ZorvekProcessor second;
        EXPECT_EQ(liveInstanceCount.load(), before + 2);
    }
    EXPECT_EQ(liveInstanceCount.load(), before);
}

TEST_F(ProcessorStateTest, FootswitchTextsReadAndParseBack)
{
    ZorvekProcessor processor;
    auto* footswitch = processor.apvts.getParameter(ParameterIds::footswitch);
    // Lengths 0, 2 and 100 all give the full word, so the text is never shortened to the requested
    // length.
    for (const int length : {0, 2, 100})
    {
        EXPECT_EQ(footswitch->getText(1.0f, length), "NORMAL");
        EXPECT_EQ(footswitch->getText(0.0f, length), "EFFECT");
    }
    EXPECT_EQ(footswitch->getValueForText("NORMAL"), 1.0f);
    EXPECT_EQ(footswitch->getValueForText("EFFECT"), 0.0f);
    EXPECT_EQ(footswitch->getValueForText(footswitch->getText(1.0f, 100)), 1.0f);
}

TEST_F(ProcessorStateTest, AcceptsMonoStereoAndMonoToStereoOnly)
{
    using Set = juce::AudioChannelSet;
    struct Row
    {
        const char* name;
        Set input, output;
        bool accepted;
    };
    // Only mono/mono, stereo/stereo and mono/stereo are accepted. Stereo into mono, any disabled
    // bus and LCR on either side are refused.
    const Row rows[] = {
        {"mono/mono", Set::mono(), Set::mono(), true},
        {"stereo/stereo", Set::stereo(), Set::stereo(), true},
        {"mono/stereo", Set::mono(), Set::stereo(), true},
        {"stereo/mono", Set::stereo(), Set::mono(), false},
        {"disabled/stereo", Set::disabled(), Set::stereo(), false},
        {"disabled/mono", Set::disabled(), Set::mono(), false},
        {"stereo/LCR", Set::stereo(), Set::createLCR(), false},
        {"LCR/LCR", Set::createLCR(), Set::createLCR(), false},
        {"mono/disabled", Set::mono(), Set::disabled(), false},
    };

    ZorvekProcessor processor;
    // One processor answers every row, since checkBusesLayoutSupported is only asked and does not
    // change the layout.
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(row.input);
        layout.outputBuses.add(row.output);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), row.accepted) << row.name;
    }
}

TEST_F(ProcessorStateTest, StateBlockIsBinaryXmlWithTheDeviceName)
{
    ZorvekProcessor processor;
    // Quotes and angle brackets must be escaped in XML, and reading the same string back shows
    // they survive.
    processor.lastCalibratedDeviceName = "Interface \"X\" <2>";
    const auto block = stateOf(processor);
    // The layout is JUCE's copyXmlToBinary form. It holds the 4-byte magic, a 4-byte length, the
    // XML text and one trailing zero byte. So a 200-byte block must declare 191 bytes of text.
    ASSERT_GT(block.size(), 9u);
    EXPECT_EQ(std::string(block.data(), 4), "VC2!");
    std::uint32_t length = 0;
    // memcpy reads the length from offset 4 without an unaligned pointer access.
    std::memcpy(&length, block.data() + 4, 4);
    EXPECT_EQ(length, block.size() - 9);
    EXPECT_EQ(block.back(), 0);

    const auto xml = juce::parseXML(juce::String::fromUTF8(block.data() + 8, (int)length));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("PARAMETERS"));
    EXPECT_EQ(xml->getStringAttribute("lastCalibratedDeviceName"), "Interface \"X\" <2>");
    // One child element per parameter.
    EXPECT_EQ(xml->getNumChildElements(), 8);
}

TEST_F(ProcessorStateTest, StateRoundTripsIntoASecondProcessor)
{
    ZorvekProcessor source;
    setParameter(source, "rate", 7.25f);
    setParameter(source, "wave", 0.125f);
    setParameter(source, "depth", 0.875f);
    setParameter(source, "bufferedBypass", 1.0f);
    setParameter(source, "footswitch", 1.0f);
    setParameter(source, "calibrationSource", 1.0f);
    setParameter(source, "calibrationLevel", -3.5f);
    source.lastCalibratedDeviceName = "Some Preamp";

    juce::MemoryBlock block;
    source.getStateInformation(block);

    ZorvekProcessor target;
    // Restored into a fresh processor. Every raw value and the device name must then match the
    // source.
    target.setStateInformation(block.getData(), (int)block.getSize());
    for (const char* id : test::allParameterIds)
        EXPECT_FLOAT_EQ(valueOf(target, id), valueOf(source, id)) << id;
    EXPECT_EQ(target.lastCalibratedDeviceName.get(), "Some Preamp");
    // Saving the restored processor must give byte-identical state, so a round trip neither loses
    // nor reorders anything.
    EXPECT_EQ(stateOf(target), stateOf(source));
}

TEST_F(ProcessorStateTest, StateWithoutDeviceNameEmptiesIt)
{
    ZorvekProcessor processor;
    processor.lastCalibratedDeviceName = "Old";
    juce::MemoryBlock block;
    // A well-formed block whose PARAMETERS element has no device name attribute. Restoring it
    // clears the stored name rather than keeping "Old".
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("PARAMETERS"), block);
    processor.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "");
}

// Builds a block laid out like copyXmlToBinary's but with any magic and any declared length. This
// lets headers that disagree with the text be tested. writeInt stores the length little-endian.
std::vector<char> binaryBlock(const char* magic, std::int32_t length, const std::string& text)
{
    juce::MemoryOutputStream stream;
    stream.write(magic, 4);
    stream.writeInt(length);
    stream.write(text.data(), text.size());
    stream.writeByte(0);
    const auto* bytes = static_cast<const char*>(stream.getData());
    return {bytes, bytes + stream.getDataSize()};
}

TEST_F(ProcessorStateTest, CorruptStateBlocksChangeNothing)
{
    const std::string validXml =
        "<PARAMETERS lastCalibratedDeviceName=\"Evil\"><PARAM id=\"rate\" value=\"9.0\"/>"
        "</PARAMETERS>";
    juce::MemoryBlock otherPlugin;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("OTHERPLUGIN"), otherPlugin);
    const auto* otherBytes = static_cast<const char*>(otherPlugin.getData());

    struct Row
    {
        const char* name;
        std::vector<char> bytes;
    };
    // Each row fails a different way: too short, wrong magic, zero or negative length, text that
    // is not XML, a length past the data's end, or XML with another root tag. Several rows carry
    // XML that would change rate and the device name if applied.
    const Row rows[] = {
        {"Empty", {}},
        {"HeaderOnly", {'V', 'C', '2', '!', 1, 0, 0, 0}},
        {"WrongMagic", binaryBlock("VC3!", (std::int32_t)validXml.size(), validXml)},
        {"ZeroLength", binaryBlock("VC2!", 0, validXml)},
        {"NegativeLength", binaryBlock("VC2!", -5, validXml)},
        {"NotXml", binaryBlock("VC2!", 11, "hello world")},
        {"TruncatedXml", binaryBlock("VC2!", 1000, validXml.substr(0, 30))},
        {"OtherRootTag", {otherBytes, otherBytes + otherPlugin.getSize()}},
    };

    ZorvekProcessor processor;
    setParameter(processor, "rate", 3.0f);
    setParameter(processor, "footswitch", 1.0f);
    processor.lastCalibratedDeviceName = "Kept";
    // Non-default values are saved, so a reset to defaults would also show as a difference.
    const auto before = stateOf(processor);

    for (const auto& row : rows)
    {
        // One processor takes every row in turn, so a row that changed anything would also fail
        // every later row.
        processor.setStateInformation(row.bytes.data(), (int)row.bytes.size());
        EXPECT_EQ(stateOf(processor), before) << row.name;
        EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "Kept") << row.name;
    }
}

// Each switch counts as on at 0.5 or above.
SwitchStates switchesOf(const ZorvekProcessor& processor)
{
    return {valueOf(processor, "footswitch") >= 0.5f,
            valueOf(processor, "bypass") >= 0.5f,
            valueOf(processor, "bufferedBypass") >= 0.5f};
}

// One line for three switches, such as "fs=1 bp=0 bb=1", used both for comparing and for failure
// output.
std::string describe(SwitchStates s)
{
    return std::string("fs=") + (s.footswitch ? "1" : "0") + " bp=" + (s.bypass ? "1" : "0")
           + " bb=" + (s.bufferedBypass ? "1" : "0");
}

TEST_F(ProcessorStateTest, RestoreInAnyParamOrderKeepsTheSavedSwitches)
{
    struct Row
    {
        const char* name;
        SwitchStates current, saved;
    };
    // Every row changes at least one switch. In every saved state, footswitch and bypass agree
    // when buffered bypass is off and may differ only when it is on.
    const Row rows[] = {
        {"BothOnFromOff", {false, false, false}, {true, true, false}},
        {"BothOffFromOn", {true, true, false}, {false, false, false}},
        {"BufferedOffFromBufferedOn", {false, true, true}, {true, true, false}},
        {"BufferedOnFromOff", {true, true, false}, {true, false, true}},
    };

    // Each row runs with the PARAM children in both orders, so the result cannot depend on which
    // switch the XML applies first.
    for (const bool reversed : {false, true})
        for (const auto& row : rows)
        {
            ZorvekProcessor processor;
            // Buffered bypass is set first so that, when it is on, differing footswitch and bypass
            // values are not paired up while the start state is built.
            setParameter(processor, "bufferedBypass", row.current.bufferedBypass ? 1.0f : 0.0f);
            setParameter(processor, "footswitch", row.current.footswitch ? 1.0f : 0.0f);
            setParameter(processor, "bypass", row.current.bypass ? 1.0f : 0.0f);

            std::vector<std::pair<const char*, bool>> params = {
                {"footswitch", row.saved.footswitch},
                {"bypass", row.saved.bypass},
                {"bufferedBypass", row.saved.bufferedBypass}};
            if (reversed)
                std::reverse(params.begin(), params.end());
            juce::XmlElement xml("PARAMETERS");
            for (const auto& [id, on] : params)
            {
                auto* param = xml.createNewChildElement("PARAM");
                param->setAttribute("id", id);
                param->setAttribute("value", on ? 1.0 : 0.0);
            }
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary(xml, block);
            processor.setStateInformation(block.getData(), (int)block.getSize());
            const SwitchStates expected{
                row.saved.footswitch, row.saved.bypass, row.saved.bufferedBypass};
            // First waits until the timer has settled the switches, then keeps pumping, so a later
            // timer turn that undid the restore would still be caught.
            test::pumpMessagesUntil(
                [&] { return describe(switchesOf(processor)) == describe(expected); });
            test::pumpMessages(120);

            const auto label = std::string(row.name) + (reversed ? " reversed" : "");
            EXPECT_EQ(valueOf(processor, "footswitch"), row.saved.footswitch ? 1.0f : 0.0f)
                << label;
            EXPECT_EQ(valueOf(processor, "bypass"), row.saved.bypass ? 1.0f : 0.0f) << label;
            EXPECT_EQ(valueOf(processor, "bufferedBypass"), row.saved.bufferedBypass ? 1.0f : 0.0f)
                << label;
        }
}

TEST_F(ProcessorStateTest, NonFiniteRestoredValuesReadAsDefaults)
{
    ZorvekProcessor processor;
    juce::XmlElement xml("PARAMETERS");
    auto* param = xml.createNewChildElement("PARAM");
    param->setAttribute("id", "rate");
    // The rate value is the text "nan". Processing must then stay finite and audible.
    param->setAttribute("value", "nan");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    processor.setStateInformation(block.getData(), (int)block.getSize());

    processor.prepareToPlay(48000.0, 512);
    auto signal = test::noise(2, 4096);
    const auto output = test::processInBlocks(processor, signal, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(output.getSample(channel, i)));
    // Samples 2048 to 4095 lie well past the short latency. A peak above 0.01 there shows the
    // signal was not silenced.
    EXPECT_GT(output.getMagnitude(2048, 2048), 0.01f);
}

// Footswitch and host bypass kept in step.
struct SyncStep
{
    const char* id;
    bool on;
    // When true the value is set from a separate, joined thread instead of the message thread.
    bool fromOtherThread;
};

struct SyncRow
{
    const char* name;
    std::vector<SyncStep> steps;
    // Switches expected right after the steps, before the processor's timer has run.
    SwitchStates beforeTimer;
    // Switches expected once the timer has had its turns.
    SwitchStates afterTimer;
};

void PrintTo(const SyncRow& row, std::ostream* os)
{
    *os << row.name;
}

class SwitchSyncTest : public ::testing::TestWithParam<SyncRow>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P(SwitchSyncTest, TheSwitchThatMovedWins)
{
    const auto& row = GetParam();
    ZorvekProcessor processor;
    for (const auto& step : row.steps)
    {
        // The thread captures step and processor by reference. join returns before either goes out
        // of scope.
        if (step.fromOtherThread)
            std::thread([&] { setParameter(processor, step.id, step.on ? 1.0f : 0.0f); }).join();
        else
            setParameter(processor, step.id, step.on ? 1.0f : 0.0f);
    }
    // Checked before any messages are pumped, so this shows only what the setters did by
    // themselves.
    EXPECT_EQ(describe(switchesOf(processor)), describe(row.beforeTimer));

    // The timer runs every 50 ms, later on a loaded machine: wait for the expected state, then
    // give the timer a few more turns to show it stays.
    test::pumpMessagesUntil(
        [&] { return describe(switchesOf(processor)) == describe(row.afterTimer); });
    test::pumpMessages(150);
    EXPECT_EQ(describe(switchesOf(processor)), describe(row.afterTimer));
}

// On the message thread the partner switch follows at once, while from another thread it follows
// only when the timer runs. With buffered bypass on, the two switches stay apart. Turning buffered
// bypass off copies the footswitch onto bypass, as in footswitch on and bypass off becoming both
// on.
INSTANTIATE_TEST_SUITE_P(
    Scenarios,
    SwitchSyncTest,
    ::testing::Values(SyncRow{"FootswitchOnMessageThread",
                              {{"footswitch", true, false}},
                              {true, true, false},
                              {true, true, false}},
                      SyncRow{"HostBypassOnMessageThread",
                              {{"bypass", true, false}},
                              {true, true, false},
                              {true, true, false}},
                      SyncRow{"FootswitchFromOtherThread",
                              {{"footswitch", true, true}},
                              {true, false, false},
                              {true, true, false}},
                      SyncRow{"HostBypassFromOtherThread",
                              {{"bypass", true, true}},
                              {false, true, false},
                              {true, true, false}},
                      SyncRow{"FootswitchOffFromOtherThread",
                              {{"footswitch", true, false}, {"footswitch", false, true}},
                              {false, true, false},
                              {false, false, false}},
                      SyncRow{"BufferedBypassKeepsFootswitchApart",
                              {{"bufferedBypass", true, false}, {"footswitch", true, false}},
                              {true, false, true},
                              {true, false, true}},
                      SyncRow{"BufferedBypassKeepsHostBypassApart",
                              {{"bufferedBypass", true, false}, {"bypass", true, true}},
                              {false, true, true},
                              {false, true, true}},
                      SyncRow{"BufferedBypassOffCopiesFootswitch",
                              {{"bufferedBypass", true, false},
                               {"footswitch", true, false},
                               {"bufferedBypass", false, false}},
                              {true, true, false},
                              {true, true, false}},
                      SyncRow{"BufferedBypassOffFromOtherThread",
                              {{"bufferedBypass", true, false},
                               {"footswitch", true, false},
                               {"bufferedBypass", false, true}},
                              {true, false, false},
                              {true, true, false}}),
    test::rowName);

TEST(SwitchSyncGestureTest, SynchronisationSetsTheOtherSwitchInsideAGesture)
{
    // Records the parameter indices at which change gestures begin and end.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
        {
            begun.add(index);
        }
        void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
        {
            ended.add(index);
        }
        juce::Array<int> begun, ended;
    };

    juce::ScopedJuceInitialiser_GUI gui;
    ZorvekProcessor processor;
    Recorder recorder;
    processor.addListener(&recorder);
    // setValueNotifyingHost opens no gesture of its own, so any gesture recorded comes from the
    // processor syncing bypass.
    setParameter(processor, "footswitch", 1.0f);
    processor.removeListener(&recorder);

    const int bypassIndex = processor.apvts.getParameter("bypass")->getParameterIndex();
    // Exactly one begin and one end are expected, both for bypass and none for the footswitch.
    EXPECT_EQ(recorder.begun, juce::Array<int>{bypassIndex});
    EXPECT_EQ(recorder.ended, juce::Array<int>{bypassIndex});
}

TEST(GuardedDeviceNameTest, ConcurrentWritesAndStateReadsStayIntact)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ZorvekProcessor processor;
    std::atomic<bool> stop{false};
    // Each write builds a new long string, so the stored name's storage changes continually while
    // the loop below reads it.
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            processor.lastCalibratedDeviceName =
                juce::String("Device with a long enough name to live on the heap ")
                + juce::String(i);
    });
    // Failures are counted, not asserted: returning early would leave the writer running.
    int torn = 0;
    juce::String firstTorn;
    for (int i = 0; i < 2000; ++i)
    {
        juce::MemoryBlock block;
        // getStateInformation also reads the name, so state writes race the writer too.
        processor.getStateInformation(block);
        const auto name = processor.lastCalibratedDeviceName.get();
        // A read counts as torn if it is non-empty yet lacks the prefix shared by every written
        // name. The name starts empty, so empty reads are allowed. Only the first torn value is
        // kept for the failure message.
        if (!name.isEmpty() && !name.startsWith("Device with") && torn++ == 0)
            firstTorn = name;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0) << "first: " << firstTorn;
}
} // namespace
} // namespace zorvek

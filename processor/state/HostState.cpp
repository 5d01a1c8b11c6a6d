#include "processor/state/HostState.h"

#include "processor/calibration/DeviceName.h"
#include "processor/state/HostStateXml.h"
#include "processor/untrusted/CleanUtf8.h"
#include "processor/untrusted/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace zorvek
{
namespace
{
const char* const magic = "VC2!";
constexpr std::size_t headerBytes = 8;
const juce::Identifier deviceNameAttribute{"lastCalibratedDeviceName"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};
const juce::Identifier parameterType{"PARAM"};

std::optional<HostStateXml> readHostState(const void* data,
                                          std::size_t numBytes,
                                          const juce::String& rootTag,
                                          juce::String& whyNot)
{
    const auto refuse = [&whyNot](const juce::String& why) {
        whyNot = why;
        return std::nullopt;
    };
    if (numBytes > maxHostStateBytes)
        return refuse("larger than " + juce::String(static_cast<juce::int64>(maxHostStateBytes))
                      + " bytes");
    if (data == nullptr || numBytes <= headerBytes)
        return refuse("too short");

    const auto* bytes = static_cast<const char*>(data);
    if (std::memcmp(bytes, magic, 4) != 0)
        return refuse("no binary XML header");

    // Read as the framework reads it: the length as a signed int (a field of 2^31 or more is
    // negative), the text as the stored length cut to the bytes present and, as its strings do,
    // ended by the first zero byte.
    const auto storedLength =
        static_cast<std::int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (storedLength <= 0)
        return refuse("stored length is not positive");
    const auto* text = bytes + headerBytes;
    const auto present = std::min(static_cast<std::size_t>(storedLength), numBytes - headerBytes);
    const auto length = static_cast<std::size_t>(std::find(text, text + present, '\0') - text);

    // A cheap first look; the parser checks the encoding itself too, but would take UTF-16.
    if (!isCleanUtf8(text, length))
        return refuse("not valid UTF-8");
    return readHostStateXml(text, length, rootTag, whyNot);
}

// The parameter tree reads a value as a float; a double beyond the float range would become
// infinite there.
bool isFiniteFloat(double value)
{
    return std::abs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

// The state as the parameter tree reads it (the last element naming a parameter sets it; one
// without a value, or with one that is no finite number, sets the default; a parameter not named
// keeps its value) rebuilt from numbers alone: unknown elements and attributes, or a value's text
// padded to the longest text read, would otherwise be saved again and could outgrow what a restore
// accepts.
// Every parameter gets its value, as the tree leaves a parameter it adds without one until that
// parameter changes, and the next save would then lose it; they keep the tree's order, so a
// restored state saves as a fresh one does.
juce::ValueTree parameterState(const HostStateXml& xml,
                               const juce::AudioProcessorValueTreeState& tree)
{
    std::map<juce::String, double> named;
    for (const auto& child : xml.children)
    {
        const auto& id = child.id;
        if (const auto* parameter = tree.getParameter(id))
        {
            const auto defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());
            const auto value = readNumber(child.value).value_or(defaultValue);
            // Stored as the parameter will hold it (a legal float of its range, a switch at 0 or
            // 1), so that a restored state saves the same every time.
            const auto& range = parameter->getNormalisableRange();
            const auto held = range.snapToLegalValue(
                juce::jlimit(range.start,
                             range.end,
                             static_cast<float>(isFiniteFloat(value) ? value : defaultValue)));
            named[id] =
                parameter->isBoolean() ? (held >= 0.5f ? 1.0 : 0.0) : static_cast<double>(held);
        }
    }

    juce::ValueTree state(tree.state.getType());
    for (const auto& current : tree.state)
    {
        const auto id = current.getProperty(idProperty).toString();
        if (const auto* parameter = tree.getParameter(id))
        {
            const auto found = named.find(id);
            const double value = found != named.end()
                                     ? found->second
                                     : parameter->convertFrom0to1(parameter->getValue());
            state.appendChild(
                juce::ValueTree(parameterType, {{idProperty, id}, {valueProperty, value}}),
                nullptr);
        }
    }
    return state;
}
} // namespace

void writeHostState(juce::AudioProcessorValueTreeState& tree,
                    const juce::String& deviceName,
                    juce::MemoryBlock& destination)
{
    auto xml = tree.copyState().createXml();
    if (xml == nullptr)
        return;
    xml->setAttribute(deviceNameAttribute, limitDeviceName(deviceName));
    juce::AudioProcessor::copyXmlToBinary(*xml, destination);
}

bool restoreHostState(const void* data,
                      std::size_t numBytes,
                      juce::AudioProcessorValueTreeState& tree,
                      GuardedString& deviceName,
                      juce::String& whyNot)
{
    const auto xml = readHostState(data, numBytes, tree.state.getType().toString(), whyNot);
    if (!xml)
        return false;
    deviceName = limitDeviceName(xml->deviceName);
    tree.replaceState(parameterState(*xml, tree));
    return true;
}
} // namespace zorvek

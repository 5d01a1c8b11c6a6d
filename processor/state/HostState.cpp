#include "processor/state/HostState.h"

#include "processor/calibration/DeviceName.h"
#include "processor/untrusted/NumberText.h"
#include "processor/untrusted/TextGate.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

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

/** A host state block read as XML, or why it was refused. */
struct HostStateRead
{
    std::unique_ptr<juce::XmlElement> xml; ///< null when refused
    juce::String whyNot;
};

HostStateRead refuse(const juce::String& why)
{
    return {nullptr, why};
}

HostStateRead
readHostState(const void* data, std::size_t numBytes, const juce::Identifier& rootType)
{
    if (numBytes > maxHostStateBytes)
        return refuse("larger than " + juce::String(static_cast<juce::int64>(maxHostStateBytes))
                      + " bytes");
    if (data == nullptr || numBytes <= headerBytes)
        return refuse("too short");

    const auto* bytes = static_cast<const char*>(data);
    if (std::memcmp(bytes, magic, 4) != 0)
        return refuse("no binary XML header");

    // In 64 bits: a length near 2^32 must not wrap around the comparison.
    const std::uint64_t textBytes = juce::ByteOrder::littleEndianInt(bytes + 4);
    if (textBytes == 0 || headerBytes + textBytes + 1 > numBytes
        || bytes[headerBytes + textBytes] != 0)
        return refuse("length field does not match the block");

    const auto* text = bytes + headerBytes;
    const auto length = static_cast<std::size_t>(textBytes);
    if (const auto why = refuseOutsideText(
            text, length, TextSyntax::xml, {maxHostStateBytes, maxHostStateDepth}))
        return refuse(*why);

    auto xml = juce::parseXML(juce::String::fromUTF8(text, static_cast<int>(length)));
    if (xml == nullptr)
        return refuse("not XML");
    if (!xml->hasTagName(rootType.toString()))
        return refuse("root element is not " + rootType.toString());
    return {std::move(xml), {}};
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
// padded to a megabyte, would otherwise be saved again and could outgrow what a restore accepts.
// Every parameter gets its value, as the tree leaves a parameter it adds without one until that
// parameter changes, and the next save would then lose it; they keep the tree's order, so a
// restored state saves as a fresh one does.
juce::ValueTree parameterState(const juce::XmlElement& xml,
                               const juce::AudioProcessorValueTreeState& tree)
{
    std::map<juce::String, double> named;
    for (const auto* element : xml.getChildIterator())
    {
        const auto id = element->getStringAttribute(idProperty);
        if (const auto* parameter = tree.getParameter(id))
        {
            const auto defaultValue = parameter->convertFrom0to1(parameter->getDefaultValue());
            const auto value =
                readNumber(element->getStringAttribute(valueProperty)).value_or(defaultValue);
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
    const auto read = readHostState(data, numBytes, tree.state.getType());
    if (read.xml == nullptr)
    {
        whyNot = read.whyNot;
        return false;
    }
    deviceName = limitDeviceName(read.xml->getStringAttribute(deviceNameAttribute));
    tree.replaceState(parameterState(*read.xml, tree));
    return true;
}
} // namespace zorvek

/*
 * Builds the CLAP entries from the processor's parameters and answers lookups. build hashes each
 * parameter's key into its id and works out its flags and plain range. It also keeps the ids
 * sorted with their indices, which find binary-searches, while atIndex reads entries in processor
 * order. toPlain and toNormalised convert between the host's plain values and JUCE's 0-to-1 values
 * through the entry's range.
 */
#include "plugin/clap/ParameterTable.h"

#include "plugin/clap/ParameterIdHash.h"

#include <algorithm>
#include <cstring>

namespace zorvek::clap
{
namespace
{
juce::String parameterKey(juce::AudioProcessorParameter& parameter)
{
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(&parameter))
        return withId->getParameterID();
    // A parameter without a string ID is keyed by its index, so its CLAP id follows its position.
    return juce::String(parameter.getParameterIndex());
}

clap_param_info_flags flagsOf(juce::AudioProcessor& processor,
                              juce::AudioProcessorParameter& parameter)
{
    clap_param_info_flags flags = 0;
    if (parameter.isAutomatable())
        flags |= CLAP_PARAM_IS_AUTOMATABLE;
    if (parameter.isDiscrete() || parameter.isBoolean())
        flags |= CLAP_PARAM_IS_STEPPED;
    // Enum only for discrete, non-boolean parameters that list their value strings; a boolean is
    // stepped but never enum.
    if (parameter.isDiscrete() && !parameter.isBoolean()
        && !parameter.getAllValueStrings().isEmpty())
        flags |= CLAP_PARAM_IS_ENUM;
    if (&parameter == processor.getBypassParameter())
        flags |= CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED;
    return flags;
}
} // namespace

void ParameterTable::build(juce::AudioProcessor& processor)
{
    // Both lists are cleared first, so calling build again replaces them rather than appending.
    entries.clear();
    byId.clear();

    for (auto* parameter : processor.getParameters())
    {
        Entry entry;
        entry.parameter = parameter;
        entry.ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        entry.id = parameterIdHash(parameterKey(*parameter).toStdString());
        entry.flags = flagsOf(processor, *parameter);
        if (entry.ranged != nullptr)
        {
            const auto& range = entry.ranged->getNormalisableRange();
            entry.minValue = range.start;
            entry.maxValue = range.end;
        }
        entry.defaultValue = toPlain(entry, parameter->getDefaultValue());
        entries.push_back(entry);
    }

    for (std::uint32_t i = 0; i < entries.size(); ++i)
        byId.emplace_back(entries[i].id, i);
    // Pairs sort by id, then index, which find's lower_bound needs; the duplicate check below runs
    // only in debug builds.
    std::sort(byId.begin(), byId.end());
    // Two IDs hashing alike would make one of them unreachable for the host.
    jassert(std::adjacent_find(byId.begin(),
                               byId.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; })
            == byId.end());
}

const ParameterTable::Entry* ParameterTable::atIndex(std::uint32_t index) const noexcept
{
    return index < entries.size() ? &entries[index] : nullptr;
}

const ParameterTable::Entry* ParameterTable::find(clap_id id) const noexcept
{
    const auto it =
        std::lower_bound(byId.begin(), byId.end(), id, [](const auto& item, clap_id key) {
            return item.first < key;
        });
    if (it == byId.end() || it->first != id)
        return nullptr;
    return &entries[it->second];
}

double ParameterTable::toPlain(const Entry& entry, float normalised) noexcept
{
    if (entry.ranged != nullptr)
        return static_cast<double>(entry.ranged->convertFrom0to1(normalised));
    return static_cast<double>(normalised);
}

float ParameterTable::toNormalised(const Entry& entry, double plain) noexcept
{
    // Clamps before converting: with a range of 0 to 10, a plain 12 becomes 10 and then 1.0. A
    // parameter without a range returns the clamped plain value itself.
    const auto clamped = static_cast<float>(std::clamp(plain, entry.minValue, entry.maxValue));
    if (entry.ranged != nullptr)
        return entry.ranged->convertTo0to1(clamped);
    return clamped;
}

void ParameterTable::fillInfo(const Entry& entry, clap_param_info_t& info) noexcept
{
    info = {};
    info.id = entry.id;
    info.flags = entry.flags;
    info.cookie = nullptr;
    // The name is asked for at most one byte short of the field, and copyText cuts it further if
    // needed to end on a character boundary.
    copyText(entry.parameter->getName(static_cast<int>(sizeof(info.name)) - 1),
             info.name,
             sizeof(info.name));
    info.module[0] = '\0';
    info.min_value = entry.minValue;
    info.max_value = entry.maxValue;
    info.default_value = entry.defaultValue;
}

void copyText(const juce::String& text, char* destination, std::size_t capacity) noexcept
{
    if (destination == nullptr || capacity == 0)
        return;
    const char* utf8 = text.toRawUTF8();
    const auto fullLength = std::strlen(utf8);
    auto length = std::min(fullLength, capacity - 1);
    // Never leave half of a multi-byte character behind.
    while (length > 0 && length < fullLength
           && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
        --length;
    // Example: "é" (bytes C3 A9) into capacity 2. length starts at 1, byte 1 is a continuation
    // byte, so length drops to 0 and an empty string is written.
    std::memcpy(destination, utf8, length);
    destination[length] = '\0';
}
} // namespace zorvek::clap

/*
 * Implements the parameter extension over a ParameterTable, which finds entries holding a JUCE
 * parameter by index or by clap id. Values cross the ABI in the plain range and are converted to
 * and from the parameter's normalised value by ParameterTable::toPlain and toNormalised. Each
 * query returns false, or a count of 0, when the processor is missing or the id or index is
 * unknown. flush is handed on to paramsFlush.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

namespace zorvek::clap
{
std::uint32_t PluginInstance::paramsCount() const noexcept
{
    // Without a processor the count is 0 even if the table holds entries, which keeps the count
    // consistent with paramsGetInfo.
    return processor != nullptr ? parameters.size() : 0;
}

bool PluginInstance::paramsGetInfo(std::uint32_t index, clap_param_info_t& info) const noexcept
{
    // Both checks must pass; the lookup alone does not ensure a processor exists.
    const auto* entry = parameters.atIndex(index);
    if (processor == nullptr || entry == nullptr)
        return false;
    ParameterTable::fillInfo(*entry, info);
    return true;
}

bool PluginInstance::paramsGetValue(clap_id id, double& value) const noexcept
{
    const auto* entry = parameters.find(id);
    if (processor == nullptr || entry == nullptr)
        return false;
    // getValue is normalised, so it is converted to the plain value the host expects.
    value = ParameterTable::toPlain(*entry, entry->parameter->getValue());
    return true;
}

bool PluginInstance::paramsValueToText(clap_id id,
                                       double value,
                                       char* buffer,
                                       std::uint32_t capacity) const
{
    const auto* entry = parameters.find(id);
    if (processor == nullptr || entry == nullptr || buffer == nullptr || capacity == 0)
        return false;
    const auto normalised = ParameterTable::toNormalised(*entry, value);
    // Leaves one byte for the terminator and caps the length at 1024; for example, a capacity of
    // 64 gives 63.
    const auto maxLength = static_cast<int>(std::min<std::uint32_t>(capacity - 1, 1024));
    copyText(entry->parameter->getText(normalised, maxLength), buffer, capacity);
    return true;
}

bool PluginInstance::paramsTextToValue(clap_id id, const char* text, double& value) const
{
    const auto* entry = parameters.find(id);
    if (processor == nullptr || entry == nullptr || text == nullptr)
        return false;
    const auto parsed = juce::String::fromUTF8(text).trim();
    // Blank or whitespace-only text is rejected instead of being parsed into some value.
    if (parsed.isEmpty())
        return false;
    // getValueForText yields a normalised value, which is converted back to plain.
    value = ParameterTable::toPlain(*entry, entry->parameter->getValueForText(parsed));
    return true;
}

namespace
{
std::uint32_t count(const clap_plugin_t* plugin)
{
    return PluginInstance::from(plugin).paramsCount();
}

bool getInfo(const clap_plugin_t* plugin, std::uint32_t index, clap_param_info_t* info)
{
    return info != nullptr && PluginInstance::from(plugin).paramsGetInfo(index, *info);
}

bool getValue(const clap_plugin_t* plugin, clap_id id, double* value)
{
    return value != nullptr && PluginInstance::from(plugin).paramsGetValue(id, *value);
}

bool valueToText(
    const clap_plugin_t* plugin, clap_id id, double value, char* buffer, std::uint32_t capacity)
{
    // A null buffer and a zero capacity are rejected inside paramsValueToText.
    return PluginInstance::from(plugin).paramsValueToText(id, value, buffer, capacity);
}

bool textToValue(const clap_plugin_t* plugin, clap_id id, const char* text, double* value)
{
    return value != nullptr && PluginInstance::from(plugin).paramsTextToValue(id, text, *value);
}

void flush(const clap_plugin_t* plugin,
           const clap_input_events_t* in,
           const clap_output_events_t* out)
{
    PluginInstance::from(plugin).paramsFlush(in, out);
}
} // namespace

const clap_plugin_params_t& paramsExtension() noexcept
{
    static const clap_plugin_params_t extension{
        count, getInfo, getValue, valueToText, textToValue, flush};
    return extension;
}
} // namespace zorvek::clap

/*
 * Builds a CalibrationTable from a JSON document: interface rows, then preamp rows, then the
 * fallback levels under _meta. Any exception from parsing or converting empties both lists, so a
 * malformed table never yields a partial device list. The fallback levels keep whatever was read
 * before the failure.
 */
#include "processor/calibration/CalibrationTable.h"

#include <BinaryData.h>
#include <exception>

namespace zorvek
{
namespace
{
// Iterates the way the JSON library does: an array's elements, an object's values, nothing for
// null, any other value once (which the row reader then refuses).
void appendRows(const nlohmann::json& root,
                const char* key,
                bool isPreamp,
                std::vector<CalibrationEntry>& list)
{
    // A missing list counts as empty, not as an error.
    if (!root.contains(key))
        return;
    // One bad row throws out of this loop and ends reading for both lists.
    for (const auto& row : root.at(key))
        list.push_back(parseCalibrationEntry(row, isPreamp));
}

void readDefaultLevel(const nlohmann::json& defaults, const char* key, double& level)
{
    const auto member = defaults.find(key);
    // A missing or null default keeps the built-in value; a value the library cannot convert to a
    // number throws, which also empties the lists.
    if (member != defaults.end() && !member->is_null())
        level = member->get<double>();
}

void readDefaults(const nlohmann::json& root, CalibrationTable& table)
{
    const auto meta = root.find("_meta");
    // A missing or non-object _meta or defaults section is not an error; the built-in levels stay.
    if (meta == root.end() || !meta->is_object())
        return;
    const auto defaults = meta->find("default_fallback_values");
    if (defaults == meta->end() || !defaults->is_object())
        return;
    readDefaultLevel(*defaults, "interface_default_dbu", table.interfaceDefaultDbu);
    readDefaultLevel(*defaults, "preamp_default_dbu", table.preampDefaultDbu);
}
} // namespace

CalibrationTable parseCalibrationTable(const char* data, std::size_t numBytes)
{
    CalibrationTable table;
    try
    {
        const auto root = nlohmann::json::parse(data, data + numBytes);
        // A root that is not an object yields empty lists and the built-in levels.
        if (!root.is_object())
            return table;
        appendRows(root, "interfaces", false, table.interfaceCalibrations);
        appendRows(root, "preamps", true, table.preampCalibrations);
        readDefaults(root, table);
    }
    catch (const std::exception&)
    {
        table.interfaceCalibrations.clear();
        table.preampCalibrations.clear();
    }
    return table;
}

CalibrationTable loadEmbeddedCalibrationTable()
{
    return parseCalibrationTable(
        BinaryData::interface_calibration_table_json,
        static_cast<std::size_t>(BinaryData::interface_calibration_table_jsonSize));
}
} // namespace zorvek

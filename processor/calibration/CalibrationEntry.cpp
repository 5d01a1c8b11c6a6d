/*
 * Turns one JSON row of the calibration table into a CalibrationEntry. Any malformed value raises
 * the library's type_error, which the table reader catches to drop every row.
 */
#include "processor/calibration/CalibrationEntry.h"

#include <array>

namespace zorvek
{
namespace
{
[[noreturn]] void throwTypeError(const std::string& message, const nlohmann::json& context)
{
    // 302 is the library's id for a type mismatch, so these errors match its own conversion
    // failures.
    throw nlohmann::json::type_error::create(302, message, &context);
}

juce::String readText(const nlohmann::json& row, const char* key)
{
    // An absent key reads as empty text; a present value that is not a string throws from get.
    if (!row.contains(key))
        return {};
    return juce::String::fromUTF8(row.at(key).get<std::string>().c_str());
}

// A present, non-null level; null counts as absent. The library's arithmetic conversion would
// also accept a boolean, which is not a level.
bool readLevel(const nlohmann::json& row, const char* key, double& level)
{
    const auto member = row.find(key);
    if (member == row.end() || member->is_null())
        return false;
    if (!member->is_number())
        throwTypeError(std::string("type must be number, but is ") + member->type_name(), *member);
    level = member->get<double>();
    return true;
}
} // namespace

CalibrationEntry parseCalibrationEntry(const nlohmann::json& row, bool isPreamp)
{
    if (!row.is_object())
        throwTypeError(std::string("calibration row must be an object, but is ") + row.type_name(),
                       row);

    CalibrationEntry entry;
    entry.brand = readText(row, "brand");
    entry.model = readText(row, "model");
    entry.generation = readText(row, "generation");
    entry.isPreamp = isPreamp;
    // A present "approximate" that is not a boolean, null included, throws from get<bool>.
    entry.approximate = row.contains("approximate") && row.at("approximate").get<bool>();
    entry.confidence = readText(row, "confidence");
    entry.source = readText(row, "source");

    double level = 0.0;
    // The first key with a non-null level wins. A row with di_dbu 12 and hiz_dbu 9 reads 12, and
    // the later keys are not even type-checked.
    for (const char* key : std::array{"di_dbu", "max_input_dbu", "hiz_dbu"})
    {
        if (readLevel(row, key, level))
        {
            entry.hasInstrumentLevel = true;
            entry.instrumentDbu = level;
            break;
        }
    }
    // Read only when no dBu key gave a level; 8 dBV becomes 8 + 2.218 = 10.218 dBu.
    if (!entry.hasInstrumentLevel && readLevel(row, "hiz_dbv", level))
    {
        entry.hasInstrumentLevel = true;
        entry.instrumentDbu = level + dbvToDbuOffset;
    }

    // The microphone level is read independently of the instrument level.
    if (readLevel(row, "mic_dbu", level))
    {
        entry.hasMicLevel = true;
        entry.micDbu = level;
    }
    return entry;
}
} // namespace zorvek

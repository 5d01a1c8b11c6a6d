#pragma once

#include <juce_core/juce_core.h>

#include <nlohmann/json.hpp>

namespace zorvek
{
/** One device row of the embedded calibration table: an audio interface or a microphone preamp
    with its published maximum input levels. A plain value. */
struct CalibrationEntry
{
    juce::String brand;
    juce::String model;
    juce::String generation; ///< empty when the row names none (all preamps)
    bool isPreamp = false;
    bool hasInstrumentLevel = false;
    double instrumentDbu = 0.0; ///< instrument (DI / Hi-Z) input maximum in dBu; 0 when unknown
    bool hasMicLevel = false;
    double micDbu = 0.0; ///< microphone input maximum in dBu; 0 when unknown
    bool approximate = false;
    juce::String confidence; ///< provenance grade, "high" or "medium"
    juce::String source;     ///< where the value comes from
};

/** Offset from dBV to dBu: 20 log10(1 V / 0.775 V). */
inline constexpr double dbvToDbuOffset = 2.218;

/** Reads one row of the table. Absent names read as empty text and an absent "approximate" as
    false; the instrument level is the first non-null of "di_dbu", "max_input_dbu", "hiz_dbu", else
    "hiz_dbv" + 2.218; "mic_dbu" gives the microphone level.
    Throws nlohmann::json::type_error for a row that is not an object, a name that is not a string,
    an "approximate" that is not a boolean or a level that is not a number. [any thread] */
CalibrationEntry parseCalibrationEntry(const nlohmann::json& row, bool isPreamp);
} // namespace zorvek

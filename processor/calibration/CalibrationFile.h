#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zorvek
{
/** The user's calibration choice as the calibration file holds it. */
struct CalibrationSettings
{
    int source = 0;          ///< 0 = Line, 1 = DI
    double levelDbu = 0.0;   ///< calibration level in dBu, -20 to 40
    juce::String deviceName; ///< display name of the device last chosen for calibration
};

inline constexpr double minCalibrationLevelDbu = -20.0;
inline constexpr double maxCalibrationLevelDbu = 40.0;

/** A calibration level limited to the range above. [any thread] */
inline double clampCalibrationLevel(double levelDbu) noexcept
{
    return juce::jlimit(minCalibrationLevelDbu, maxCalibrationLevelDbu, levelDbu);
}

/** The per-user calibration file: the user's configuration folder (userConfigFolder), "Zorvek",
   "calibration.json". Creates nothing. [any thread] */
juce::File getDefaultCalibrationFile();

/** The first-run marker "first_run.json" in the calibration file's folder. [any thread] */
juce::File getFirstRunFileBeside(const juce::File& calibrationFile);

/** Reads a calibration file. Only a regular file (a link counts by what it points to) is opened,
    without blocking, and read up to outsideDocumentLimits.maxBytes; its text is UTF-8 (after an
    optional byte-order mark) or UTF-16 with a byte-order mark, and is read by readOutsideJson
    within outsideDocumentLimits. Nothing when the file is missing, is a folder, FIFO or device, is
   larger, is not strict JSON, is not an object, or holds a level that is not finite; whyNot, when
   given, then takes a short reason for the log, except for a missing file, which is no fault.
    Members convert the way juce::var converts: a missing one reads as 0, 0.0 or empty text; a
    source above 0 means DI; the level is clamped to -20..40 dBu. [any thread] */
std::optional<CalibrationSettings> readCalibrationFile(const juce::File& file,
                                                       juce::String* whyNot = nullptr);

/** The file's one-line text: {"source": 1, "level": 12.2, "device": "..."}, no line end, laid out
    as juce::JSON writes it, except that the level is its shortest text (shortestNumberText) and a
    bell character in the name is escaped as JSON knows it. The source is written as 0 or 1 and
    the level clamped to -20..40 dBu. [any thread] */
juce::String formatCalibrationFile(const CalibrationSettings& settings);

/** Replaces the calibration file atomically (see replaceFileAtomically); returns false and keeps
    the previous file when it cannot. [message thread] */
bool writeCalibrationFile(const juce::File& file, const CalibrationSettings& settings);
} // namespace zorvek

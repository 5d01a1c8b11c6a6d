/*
 * Connects the processor to calibration storage: the file and the first-run marker beside it,
 * saving the current parameters with the last calibrated device name, loading the embedded device
 * table, and loading the file back into the parameters.
 */
#include "processor/ZorvekProcessor.h"
#include "processor/calibration/CalibrationFile.h"
#include "processor/calibration/CalibrationParameters.h"
#include "processor/calibration/CalibrationTable.h"
#include "processor/calibration/DeviceName.h"

namespace zorvek
{
juce::File ZorvekProcessor::getCalibrationFile() const
{
    return getDefaultCalibrationFile();
}

juce::File ZorvekProcessor::getFirstRunFile() const
{
    return getFirstRunFileBeside(getCalibrationFile());
}

void ZorvekProcessor::saveCalibration()
{
    writeCalibrationFile(getCalibrationFile(),
                         captureCalibrationSettings(apvts, lastCalibratedDeviceName.get()));
}

void ZorvekProcessor::loadCalibrationTable()
{
    calibrationTable = loadEmbeddedCalibrationTable();
}

void ZorvekProcessor::loadCalibrationFile()
{
    juce::String whyNot;
    // A missing file leaves whyNot empty and passes silently; any other refusal is logged.
    if (const auto settings = readCalibrationFile(getCalibrationFile(), &whyNot))
    {
        applyCalibrationSettings(*settings, apvts);
        // Limited as it enters, so a later save writes a bounded name.
        lastCalibratedDeviceName = limitDeviceName(settings->deviceName);
    }
    else if (whyNot.isNotEmpty())
    {
        noteIgnoredInput("calibration file", whyNot);
    }
}
} // namespace zorvek

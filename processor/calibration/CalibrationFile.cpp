#include "processor/calibration/CalibrationFile.h"

#include "processor/storage/AtomicFileWriter.h"

#include <cmath>

namespace zorvek
{
namespace
{
const juce::Identifier sourceKey{"source"};
const juce::Identifier levelKey{"level"};
const juce::Identifier deviceKey{"device"};

// Reads to the end of the opened file. juce::File::loadFileAsString stops at the size of whatever
// file the path names when it asks, which is a shorter file's size when another instance has just
// replaced it, and the text comes back cut.
juce::String readWholeFile(const juce::File& file)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return {};

    juce::MemoryOutputStream text;
    char buffer[4096];
    for (int numRead = 0; (numRead = in.read(buffer, sizeof(buffer))) > 0;)
        text.write(buffer, static_cast<size_t>(numRead));
    return text.toString();
}
} // namespace

juce::File getDefaultCalibrationFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Zorvek")
        .getChildFile("calibration.json");
}

juce::File getFirstRunFileBeside(const juce::File& calibrationFile)
{
    return calibrationFile.getParentDirectory().getChildFile("first_run.json");
}

std::optional<CalibrationSettings> readCalibrationFile(const juce::File& file)
{
    if (!file.existsAsFile())
        return std::nullopt;

    const auto parsed = juce::JSON::parse(readWholeFile(file));
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;

    const auto level = static_cast<double>(object->getProperty(levelKey));
    if (!std::isfinite(level))
        return std::nullopt;

    CalibrationSettings settings;
    settings.source = static_cast<int>(object->getProperty(sourceKey)) > 0 ? 1 : 0;
    settings.levelDbu = clampCalibrationLevel(level);
    settings.deviceName = object->getProperty(deviceKey).toString();
    return settings;
}

juce::String formatCalibrationFile(const CalibrationSettings& settings)
{
    auto object = juce::DynamicObject::Ptr(new juce::DynamicObject());
    object->setProperty(sourceKey, settings.source > 0 ? 1 : 0);
    object->setProperty(levelKey, clampCalibrationLevel(settings.levelDbu));
    object->setProperty(deviceKey, settings.deviceName);
    return juce::JSON::toString(juce::var(object.get()), true, 15);
}

bool writeCalibrationFile(const juce::File& file, const CalibrationSettings& settings)
{
    return replaceFileAtomically(file, formatCalibrationFile(settings));
}
} // namespace zorvek

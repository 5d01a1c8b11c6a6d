#include "processor/calibration/CalibrationFile.h"

#include "processor/storage/AtomicFileWriter.h"
#include "processor/untrusted/NumberText.h"
#include "processor/untrusted/TextGate.h"

#include <cmath>

namespace zorvek
{
namespace
{
const juce::Identifier sourceKey{"source"};
const juce::Identifier levelKey{"level"};
const juce::Identifier deviceKey{"device"};

// JUCE's JSON writer escapes a character beyond U+FFFF as a UTF-16 surrogate pair, and its parser
// reads each half back as a character of its own; the halves are joined again here. A lone half is
// left for the reader of the name to drop.
juce::String joinSurrogatePairs(const juce::String& text)
{
    const auto isHigh = [](juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow = [](juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };

    juce::MemoryOutputStream joined;
    for (auto rest = text.getCharPointer(); !rest.isEmpty();)
    {
        auto c = rest.getAndAdvance();
        if (isHigh(c) && isLow(*rest))
            c = 0x10000 + ((c - 0xd800) << 10) + (rest.getAndAdvance() - 0xdc00);
        joined.appendUTF8Char(c);
    }
    return joined.toUTF8();
}

std::optional<CalibrationSettings> refuse(juce::String* whyNot, const juce::String& why)
{
    if (whyNot != nullptr)
        *whyNot = why;
    return std::nullopt;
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

std::optional<CalibrationSettings> readCalibrationFile(const juce::File& file, juce::String* whyNot)
{
    // The bytes come from the opened file up to its end: another instance may replace the file
    // meanwhile, and a size taken from the path first could belong to the other file.
    juce::String readFailure;
    const auto text = readSmallRegularFile(file, maxCalibrationFileBytes, &readFailure);
    if (!text)
        return refuse(whyNot, readFailure == "missing" ? juce::String() : readFailure);
    if (const auto why = refuseOutsideText(text->data(),
                                           text->size(),
                                           TextSyntax::json,
                                           {maxCalibrationFileBytes, maxCalibrationFileDepth}))
        return refuse(whyNot, *why);

    const auto parsed =
        juce::JSON::parse(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())));
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return refuse(whyNot, "not a JSON object");

    const auto level = numberOf(object->getProperty(levelKey));
    if (!std::isfinite(level))
        return refuse(whyNot, "level is not a finite number");

    // A source of 1 or more truncates to an int above 0, as juce::var would convert it; compared as
    // a double, a value no int holds converts to nothing undefined.
    CalibrationSettings settings;
    settings.source = numberOf(object->getProperty(sourceKey)) >= 1.0 ? 1 : 0;
    settings.levelDbu = clampCalibrationLevel(level);
    settings.deviceName = joinSurrogatePairs(object->getProperty(deviceKey).toString());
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

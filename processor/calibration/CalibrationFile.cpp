#include "processor/calibration/CalibrationFile.h"

#include "processor/storage/AtomicFileWriter.h"
#include "processor/storage/ShortestNumberText.h"
#include "processor/storage/UserConfigFolder.h"
#include "processor/untrusted/NumberText.h"
#include "processor/untrusted/OutsideJson.h"
#include "processor/untrusted/SmallRegularFile.h"

#include <cmath>
#include <string>

namespace zorvek
{
namespace
{
const juce::Identifier sourceKey{"source"};
const juce::Identifier levelKey{"level"};
const juce::Identifier deviceKey{"device"};

// UTF-16 text reads into at most half as many bytes again of UTF-8.
constexpr JsonLimits calibrationLimits{outsideDocumentLimits.maxBytes * 3 / 2,
                                       outsideDocumentLimits.maxDepth,
                                       outsideDocumentLimits.maxStringBytes};

std::optional<CalibrationSettings> refuse(juce::String* whyNot, const juce::String& why)
{
    if (whyNot != nullptr)
        *whyNot = why;
    return std::nullopt;
}

bool startsWithUtf16ByteOrderMark(const std::string& bytes)
{
    if (bytes.size() < 2)
        return false;
    const auto first = static_cast<unsigned char>(bytes[0]);
    const auto second = static_cast<unsigned char>(bytes[1]);
    return (first == 0xff && second == 0xfe) || (first == 0xfe && second == 0xff);
}

// The file was read as text the way JUCE reads it, which takes UTF-16 after a byte-order mark too;
// such a file reads as the same text in UTF-8. Nothing when a unit is cut short or a surrogate
// stands alone.
std::optional<std::string> utf8FromUtf16(const std::string& bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    const bool bigEndian = static_cast<unsigned char>(bytes[0]) == 0xfe;
    const auto unitAt = [&bytes, bigEndian](std::size_t i) {
        const auto a = static_cast<juce::juce_wchar>(static_cast<unsigned char>(bytes[i]));
        const auto b = static_cast<juce::juce_wchar>(static_cast<unsigned char>(bytes[i + 1]));
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    const auto isHigh = [](juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow = [](juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };

    juce::MemoryOutputStream utf8;
    for (std::size_t i = 2; i < bytes.size(); i += 2)
    {
        auto c = unitAt(i);
        if (isHigh(c) && i + 4 <= bytes.size() && isLow(unitAt(i + 2)))
        {
            c = 0x10000 + ((c - 0xd800) << 10) + (unitAt(i + 2) - 0xdc00);
            i += 2;
        }
        else if (isHigh(c) || isLow(c))
            return std::nullopt;
        utf8.appendUTF8Char(c);
    }
    return std::string(static_cast<const char*>(utf8.getData()), utf8.getDataSize());
}

// juce::JSON writes a bell character as "\a", which JSON does not know; every other escape it
// writes is JSON's own. Each backslash of its output starts an escape, so the pairs can be walked.
juce::String escapeBellsAsJson(const juce::String& json)
{
    juce::String escaped;
    for (auto rest = json.getCharPointer(); !rest.isEmpty();)
    {
        const auto c = rest.getAndAdvance();
        if (c != '\\' || rest.isEmpty())
        {
            escaped += c;
            continue;
        }
        const auto next = rest.getAndAdvance();
        escaped += next == 'a' ? juce::String("\\u0007") : juce::String("\\") + next;
    }
    return escaped;
}
} // namespace

juce::File getDefaultCalibrationFile()
{
    return userConfigFolder().getChildFile("Zorvek").getChildFile("calibration.json");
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
    auto text = readSmallRegularFile(file, outsideDocumentLimits.maxBytes, &readFailure);
    if (!text)
        return refuse(whyNot, readFailure == "missing" ? juce::String() : readFailure);
    if (startsWithUtf16ByteOrderMark(*text))
    {
        text = utf8FromUtf16(*text);
        if (!text)
            return refuse(whyNot, "not valid UTF-16");
    }

    juce::String notJson;
    const auto parsed = readOutsideJson(text->data(), text->size(), calibrationLimits, notJson);
    if (!parsed)
        return refuse(whyNot, notJson);
    const auto* object = parsed->getDynamicObject();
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
    settings.deviceName = object->getProperty(deviceKey).toString();
    return settings;
}

juce::String formatCalibrationFile(const CalibrationSettings& settings)
{
    // The layout juce::JSON gives the object, with the level as its shortest text.
    const auto name = juce::JSON::toString(settings.deviceName);
    const auto device = settings.deviceName.containsChar('\a') ? escapeBellsAsJson(name) : name;
    return "{\"" + sourceKey.toString() + "\": " + juce::String(settings.source > 0 ? 1 : 0)
           + ", \"" + levelKey.toString()
           + "\": " + shortestNumberText(clampCalibrationLevel(settings.levelDbu)) + ", \""
           + deviceKey.toString() + "\": " + device + "}";
}

bool writeCalibrationFile(const juce::File& file, const CalibrationSettings& settings)
{
    return replaceFileAtomically(file, formatCalibrationFile(settings));
}
} // namespace zorvek

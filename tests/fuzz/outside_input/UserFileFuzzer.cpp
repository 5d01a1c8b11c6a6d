// Writes arbitrary bytes as a file in a scratch folder and reads it as the plug-in reads the files
// in the user's folders: as the calibration file and as a user preset. Whatever they accept must be
// in range, a calibration the plug-in writes back must read again as the same settings, and the
// bounded JSON reader must refuse whatever nlohmann JSON's own parser does not accept as JSON.

#include "editor/PresetFile.h"
#include "processor/calibration/CalibrationFile.h"
#include "processor/calibration/DeviceName.h"
#include "processor/untrusted/OutsideJson.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace
{
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// In memory where the system offers it: writing flushes to disk every time otherwise.
const juce::File& scratchFolder()
{
    static const auto folder = [] {
        const juce::File shared("/dev/shm");
        const auto parent = shared.isDirectory()
                                ? shared
                                : juce::File::getSpecialLocation(juce::File::tempDirectory);
        auto made = parent.getNonexistentChildFile("user-file-fuzzer", "");
        made.createDirectory();
        return made;
    }();
    static const bool removedAtExit = [] {
        return std::atexit([] { scratchFolder().deleteRecursively(); }) == 0;
    }();
    juce::ignoreUnused(removedAtExit);
    return folder;
}

void checkCalibration(const juce::File& file)
{
    const auto settings = zorvek::readCalibrationFile(file);
    if (!settings)
        return;
    require(settings->source == 0 || settings->source == 1);
    require(settings->levelDbu >= zorvek::minCalibrationLevelDbu
            && settings->levelDbu <= zorvek::maxCalibrationLevelDbu);

    // What the processor saves: the device name as it keeps it.
    auto kept = *settings;
    kept.deviceName = zorvek::limitDeviceName(kept.deviceName);
    const auto written = scratchFolder().getChildFile("written.json");
    require(zorvek::writeCalibrationFile(written, kept));
    const auto again = zorvek::readCalibrationFile(written);
    require(again.has_value());
    require(again->source == kept.source);
    require(std::abs(again->levelDbu - kept.levelDbu) < 1e-9);
    require(again->deviceName == kept.deviceName);
}

// The reader takes strict JSON only: never more than nlohmann's parser accepts, and all of that but
// what its limits keep out.
void checkReader(const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const zorvek::JsonLimits limits{65536, 32, 16384};
    juce::String whyNot;
    const bool read = zorvek::readOutsideJson(text, size, limits, whyNot).has_value();
    require(read == whyNot.isEmpty());
    const bool json = nlohmann::json::accept(text, text + size);
    require(!read || json);
    require(read || !json || !whyNot.startsWith("not JSON"));
}

void checkPreset(const juce::File& file)
{
    juce::String whyNot;
    const auto bytes = zorvek::readPresetFile(file, whyNot);
    require(bytes.has_value() != whyNot.isNotEmpty());
    if (!bytes)
        return;
    zorvek::readPresetName(bytes->data(), bytes->size());
    if (const auto values = zorvek::readPresetValues(bytes->data(), bytes->size()))
        for (const float value : {values->rate, values->depth, values->wave.value_or(0.0f)})
            require(value >= 0.0f && value <= 1.0f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Written in place: JUCE's replaceWithData goes through a temporary file of a random name,
    // which would make the coverage, and so a seeded run, differ between runs.
    const auto file = scratchFolder().getChildFile("input.json");
    auto* out = std::fopen(file.getFullPathName().toRawUTF8(), "wb");
    require(out != nullptr);
    require(size == 0 || std::fwrite(data, 1, size, out) == size);
    require(std::fclose(out) == 0);
    checkReader(data, size);
    checkCalibration(file);
    checkPreset(file);
    return 0;
}

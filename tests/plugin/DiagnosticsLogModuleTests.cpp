// The diagnostics log of the built modules when its place holds something else than a log: a FIFO
// (opening it for writing waited for a reader for good, so a host's plug-in scan hung in the
// processor's constructor) or a disk that fills while a line is written (the part that fitted
// stayed, and the next line ran on from it).

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/plugin/HostedVst3.h"
#include "tests/support/HangLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/ScopedFileSizeLimit.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace zorvek::test
{
namespace
{
juce::File logFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Logs/Ostrelworks/Zorvek-diagnostics.log");
}

class DiagnosticsLogThroughModules : public ::testing::TestWithParam<BuiltVariant>
{
protected:
    void SetUp() override
    {
        if (!cpuRuns(GetParam()))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";
        ASSERT_TRUE(logFile().getParentDirectory().createDirectory().wasOk());
    }

    /** Runs prepare and release once in each format: each writes a line to the log. */
    void prepareAndReleaseBoth(ClapModule& module)
    {
        auto vst3 = createVst3Instance(format, GetParam());
        ASSERT_NE(vst3, nullptr);
        vst3->prepareToPlay(48000.0, 512);
        vst3->releaseResources();
        TestHost host;
        const Instance clap(module, host);
        ASSERT_TRUE(clap.initialised);
        ASSERT_TRUE(clap.plugin->activate(clap.plugin, 48000.0, 1, 512));
        clap.plugin->deactivate(clap.plugin);
    }

    ScopedTemporaryHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
};

TEST_P(DiagnosticsLogThroughModules, AFifoInTheLogsPlaceHoldsNothingUp)
{
    ClapModule module(GetParam().clap);
    ASSERT_TRUE(module.loaded());
    const auto path = logFile().getFullPathName().toStdString();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A refused calibration file has the constructors write to the log as well.
    const auto calibration =
        juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
            .getChildFile("Zorvek/calibration.json");
    ASSERT_TRUE(calibration.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(calibration.replaceWithText("['\"', [[[["));

    const HangWatch watch;
    prepareAndReleaseBoth(module);
    EXPECT_TRUE(watch.within(hangLimit(std::chrono::seconds(4))));
    struct stat info
    {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The file size limit plays a disk that fills: a line that no longer fits whole is left out, and
// the lines written after room came back each start a line of their own.
TEST_P(DiagnosticsLogThroughModules, ALineThatDoesNotFitIsLeftOutWhole)
{
    ClapModule module(GetParam().clap);
    ASSERT_TRUE(module.loaded());
    prepareAndReleaseBoth(module);
    const auto before = logFile().loadFileAsString();
    ASSERT_TRUE(before.endsWith("RELEASE\r\n")) << before;

    {
        const ScopedFileSizeLimit limit(static_cast<rlim_t>(logFile().getSize() + 20));
        ASSERT_TRUE(limit.applied);
        prepareAndReleaseBoth(module);
    }
    EXPECT_EQ(logFile().loadFileAsString(), before);

    prepareAndReleaseBoth(module);
    const auto after = logFile().loadFileAsString();
    ASSERT_TRUE(after.startsWith(before));
    // Every line written since is whole: the hosts' prepares, and the releases JUCE's VST3 hosting
    // adds around them.
    const std::string written = after.fromFirstOccurrenceOf(before, false, false).toStdString();
    const std::regex whole(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[[0-9a-f]+\] (PREPARE  sr=48000 block=512 .*|RELEASE)\r)");
    int prepares = 0;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);)
    {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        prepares += line.find("] PREPARE") != std::string::npos ? 1 : 0;
    }
    EXPECT_TRUE(written.ends_with("\r\n"));
    EXPECT_EQ(prepares, 2) << written;
}

INSTANTIATE_TEST_SUITE_P(Variants,
                         DiagnosticsLogThroughModules,
                         ::testing::ValuesIn(builtVariants(true, true)),
                         rowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DiagnosticsLogThroughModules);
} // namespace
} // namespace zorvek::test

// Track info under each id a CLAP host may use for it, in both directions: the plug-in finding the
// host's extension and the host finding the plug-in's. The ids are written out here, as the CLAP
// documentation gives them, so that a wrong declaration cannot agree with itself.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>

namespace zorvek::test
{
namespace
{
struct TrackInfoId
{
    const char* name;
    const char* id;
    bool known;
};

const TrackInfoId trackInfoIds[]{
    {"Stable", "clap.track-info/1", true},
    {"Draft", "clap.track-info.draft/1", true},
    {"Unversioned", "clap.track-info", false},
};

void PrintTo(const TrackInfoId& row, std::ostream* os)
{
    *os << '"' << row.id << '"';
}

class ClapTrackInfoTest : public ::testing::TestWithParam<std::tuple<BuiltVariant, TrackInfoId>>
{
protected:
    void SetUp() override
    {
        if (!cpuRuns(variant()))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";
        module = std::make_unique<ClapModule>(variant().clap);
        ASSERT_TRUE(module->loaded()) << variant().clap;
    }

    const BuiltVariant& variant() const { return std::get<0>(GetParam()); }
    const TrackInfoId& row() const { return std::get<1>(GetParam()); }

    std::unique_ptr<ClapModule> module;
};

TEST_P(ClapTrackInfoTest, HostAndPluginFindEachOtherUnderTheStableAndTheDraftId)
{
    TestHost host;
    host.trackInfoId = row().id;
    Instance instance(*module, host);
    ASSERT_TRUE(instance.initialised);

    // The plug-in reads the host's track info at init when it is offered under this id.
    EXPECT_EQ(host.trackInfoQueries.load() > 0, row().known);

    const auto* extension = instance.extension<clap_plugin_track_info_t>(row().id);
    ASSERT_EQ(extension != nullptr, row().known);
    if (extension == nullptr)
        return;
    const int queries = host.trackInfoQueries.load();
    extension->changed(instance.plugin);
    EXPECT_EQ(host.trackInfoQueries.load(), queries + 1);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClapTrackInfoTest);
INSTANTIATE_TEST_SUITE_P(Variants,
                         ClapTrackInfoTest,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, false)),
                                            ::testing::ValuesIn(trackInfoIds)),
                         rowName);
} // namespace
} // namespace zorvek::test

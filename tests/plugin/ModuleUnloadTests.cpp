#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using namespace zorvek::test;

bool libcurlIsLoaded()
{
    return dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD) != nullptr;
}

// A host may unload the module as soon as its last instance is gone, while the update check's
// name lookup still runs on a thread of libcurl's own. libcurl, which only the module brought in,
// has to stay loaded for that thread.
TEST(ModuleUnload, LibcurlOutlivesTheModuleThatBroughtItIn)
{
    const auto variants = builtVariants(true, false);
    if (variants.empty() || !cpuRuns(variants.back()))
        GTEST_SKIP() << "no CLAP module built";
    ASSERT_FALSE(libcurlIsLoaded()) << "the test host must not bring libcurl itself";

    LoopbackHttpServer server({LoopbackHttpServer::Mode::answer, "200 OK", {}, "{}"});
    // A host name, so libcurl starts its lookup thread.
    const ScopedEnvironmentSetting setting("ZORVEK_UPDATE_CHECK_URL",
                                           "http://localhost:" + juce::String(server.port()));
    {
        ClapModule module(variants.back().clap);
        ASSERT_TRUE(module.loaded()) << dlerror();
        TestHost host;
        const Instance instance(module, host);
        for (int i = 0; i < 500 && server.requestLines().isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(server.requestLines().isEmpty());
    }
    EXPECT_TRUE(libcurlIsLoaded());
}
} // namespace

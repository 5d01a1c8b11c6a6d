// The CLAP module's editor in a foreign host window, driven only through the X server as a user
// drives it: the module runs its own message thread, so everything the test learns comes back
// through the CLAP interface.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/support/RowName.h"
#include "tests/support/X11HostWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace
{
using zorvek::test::BuiltVariant;
using zorvek::test::X11HostWindow;
namespace fs = std::filesystem;

/** Waits until the condition holds or about three seconds have passed; returns the condition. */
template <typename Condition>
bool waitFor(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/** The user's Zorvek folder, where the editor keeps its files (the test process's own home). */
fs::path zorvekFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return fs::path(config != nullptr ? config : "") / "Zorvek";
}

// The editor's native size, and points of it where its layout puts them.
constexpr int editorWidth = 360;
constexpr int editorHeight = 647;
struct EditorPoint
{
    int x;
    int y;
};
constexpr EditorPoint gearButton{339, 21};
constexpr EditorPoint settingsDiButton{262, 134};
constexpr EditorPoint settingsLevelBox{309, 198};

class ClapEditorTypingTest : public testing::TestWithParam<BuiltVariant>
{
protected:
    void SetUp() override
    {
        if (!zorvek::test::cpuRuns(GetParam()))
            GTEST_SKIP() << "this CPU cannot run the " << GetParam().name << " variant";
        // This user has been welcomed already (no welcome card over the face) and has calibrated
        // nothing yet (another variant's run may have).
        fs::create_directories(zorvekFolder());
        fs::remove(zorvekFolder() / "calibration.json");
        std::ofstream(zorvekFolder() / "first_run.json") << "{\"autoCalibrateAsked\": true}";
    }

    void clickAt(X11HostWindow& host, EditorPoint point)
    {
        host.clickAt(host.originXOnScreen() + point.x, host.originYOnScreen() + point.y);
    }
};

// The user clicks into the host, then into the calibration level box, and types a level, twice:
// in one CLAP host typing once worked only the first time.
TEST_P(ClapEditorTypingTest, TypedKeysReachTheLevelBoxEveryTime)
{
    zorvek::test::ClapModule module(GetParam().clap);
    ASSERT_TRUE(module.loaded());
    zorvek::test::TestHost testHost;
    // Made before the instance, so the editor leaves it before the window goes.
    X11HostWindow host(editorWidth, editorHeight, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    zorvek::test::Instance instance(module, testHost);
    ASSERT_TRUE(instance.initialised);
    const auto* plugin = instance.plugin;
    const auto* gui = instance.extension<clap_plugin_gui_t>(kClapExtGui);
    ASSERT_NE(gui, nullptr);
    ASSERT_TRUE(gui->create(plugin, kClapWindowApiX11, false));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    ASSERT_EQ(width, static_cast<std::uint32_t>(editorWidth));
    ASSERT_EQ(height, static_cast<std::uint32_t>(editorHeight));
    clap_window_t parent{};
    parent.api = kClapWindowApiX11;
    parent.x11 = host.nativeWindow();
    ASSERT_TRUE(gui->set_parent(plugin, &parent));
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_TRUE(waitFor([&host] { return host.embeddedWindowShowing(); }));

    clickAt(host, gearButton);
    clickAt(host, settingsDiButton);
    ASSERT_TRUE(waitFor([&instance] { return instance.value("calibrationSource") > 0.5; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the panel enables the box
    for (const auto& [typed, level] : {std::pair{"12.5\n", 12.5}, std::pair{"-3\n", -3.0}})
    {
        host.takeFocus();
        clickAt(host, settingsLevelBox);
        host.type(typed);
        EXPECT_TRUE(waitFor([&instance, level = level] {
            return std::abs(instance.value("calibrationLevel") - level) < 0.051;
        })) << typed
            << " gave " << instance.value("calibrationLevel");
        EXPECT_FALSE(host.hostHasFocus());
    }
    gui->destroy(plugin);
}

INSTANTIATE_TEST_SUITE_P(Variants,
                         ClapEditorTypingTest,
                         ::testing::ValuesIn(zorvek::test::builtVariants(true, false)),
                         zorvek::test::rowName);
} // namespace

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
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// With DI chosen before the window opens, the settings give the level box the focus; clicked back
// into after a click into the host, the box must still take the typed level.
TEST_P(ClapEditorTypingTest, TypedKeysReachTheLevelBoxThatHeldTheFocusBefore)
{
    zorvek::test::ClapModule module(GetParam().clap);
    ASSERT_TRUE(module.loaded());
    zorvek::test::TestHost testHost;
    X11HostWindow host(editorWidth, editorHeight, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    zorvek::test::Instance instance(module, testHost);
    ASSERT_TRUE(instance.initialised);
    instance.set("calibrationSource", 1.0);
    const auto* plugin = instance.plugin;
    const auto* gui = instance.extension<clap_plugin_gui_t>(kClapExtGui);
    ASSERT_NE(gui, nullptr);
    clap_window_t parent{};
    parent.api = kClapWindowApiX11;
    parent.x11 = host.nativeWindow();
    ASSERT_TRUE(gui->create(plugin, kClapWindowApiX11, false));
    ASSERT_TRUE(gui->set_parent(plugin, &parent));
    ASSERT_TRUE(gui->show(plugin));
    ASSERT_TRUE(waitFor([&host] { return host.embeddedWindowShowing(); }));

    clickAt(host, gearButton);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the panel enables the box
    for (const auto& [typed, level] : {std::pair{"7.5\n", 7.5}, std::pair{"-2\n", -2.0}})
    {
        host.takeFocus();
        clickAt(host, settingsLevelBox);
        host.type(typed);
        EXPECT_TRUE(waitFor([&instance, level = level] {
            return std::abs(instance.value("calibrationLevel") - level) < 0.051;
        })) << typed
            << " gave " << instance.value("calibrationLevel");
    }
    gui->destroy(plugin);
}

#if ZORVEK_BOTH_VARIANTS_BUILT
/** The calibration file the editor writes, as bytes; empty when there is none. */
std::string calibrationFileBytes()
{
    std::ifstream in(zorvekFolder() / "calibration.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/** The calibration files one variant's editor writes when the user picks DI after the host set
    each of the levels. */
std::vector<std::string> calibrationFilesWrittenAt(const BuiltVariant& variant,
                                                   const std::vector<double>& levels)
{
    std::vector<std::string> written;
    fs::remove(zorvekFolder() / "calibration.json");
    zorvek::test::ClapModule module(variant.clap);
    EXPECT_TRUE(module.loaded());
    zorvek::test::TestHost testHost;
    X11HostWindow host(editorWidth, editorHeight, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    zorvek::test::Instance instance(module, testHost);
    const auto* plugin = instance.plugin;
    const auto* gui = instance.extension<clap_plugin_gui_t>(kClapExtGui);
    clap_window_t parent{};
    parent.api = kClapWindowApiX11;
    parent.x11 = host.nativeWindow();
    if (gui == nullptr || !gui->create(plugin, kClapWindowApiX11, false)
        || !gui->set_parent(plugin, &parent) || !gui->show(plugin)
        || !waitFor([&host] { return host.embeddedWindowShowing(); }))
    {
        ADD_FAILURE() << variant.name << ": no editor";
        return written;
    }

    host.clickAt(host.originXOnScreen() + gearButton.x, host.originYOnScreen() + gearButton.y);
    for (const double level : levels)
    {
        instance.set("calibrationLevel", level);
        const auto before = calibrationFileBytes();
        host.clickAt(host.originXOnScreen() + settingsDiButton.x,
                     host.originYOnScreen() + settingsDiButton.y);
        EXPECT_TRUE(waitFor([&before] { return calibrationFileBytes() != before; }))
            << variant.name << " wrote nothing at " << level;
        written.push_back(calibrationFileBytes());
    }
    gui->destroy(plugin);
    return written;
}

// The AVX2/FMA and the baseline module write the same calibration file for the same level, with
// the level as the baseline computes it exactly.
TEST(ClapEditorCalibration, BothVariantsWriteTheSameCalibrationFile)
{
    const auto variants = zorvek::test::builtVariants(true, false);
    ASSERT_EQ(variants.size(), 2u);
    if (!zorvek::test::cpuRuns(variants[0]))
        GTEST_SKIP() << "CPU lacks AVX2/FMA";
    fs::create_directories(zorvekFolder());
    std::ofstream(zorvekFolder() / "first_run.json") << "{\"autoCalibrateAsked\": true}";

    const std::vector<double> levels{5.0, 12.2, -7.3, 33.3, 0.1};
    const auto avx2 = calibrationFilesWrittenAt(variants[0], levels);
    const auto baseline = calibrationFilesWrittenAt(variants[1], levels);
    EXPECT_EQ(avx2, baseline);
    ASSERT_FALSE(baseline.empty());
    EXPECT_EQ(baseline[0], R"({"source": 1, "level": 5.0, "device": ""})");
}
#endif

INSTANTIATE_TEST_SUITE_P(Variants,
                         ClapEditorTypingTest,
                         ::testing::ValuesIn(zorvek::test::builtVariants(true, false)),
                         zorvek::test::rowName);
} // namespace

// The main of every test executable. Each test process runs against a home folder of its own, so
// no test reads or writes the files of whoever runs it (calibration, presets, diagnostics log),
// and the update check never leaves the machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
/** A fresh folder that HOME and the XDG folders point at while it lives; removed afterwards. */
class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::error_code error;
        auto pattern =
            (std::filesystem::temp_directory_path(error) / "zorvek-test-home-XXXXXX").string();
        if (error || ::mkdtemp(pattern.data()) == nullptr)
        {
            std::perror("zorvek tests: cannot create a temporary home folder");
            std::exit(EXIT_FAILURE);
        }
        home = pattern;
        keepDisplayAuthority();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        // JUCE asks gsettings for the desktop theme; the memory backend neither reads the user's
        // settings nor leaves a settings cache behind in the folder.
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        ::setenv("ZORVEK_UPDATE_CHECK_URL", "off", 1);
    }
    ~TemporaryHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    // X clients find the display's cookie through HOME unless told otherwise: a test run on a
    // developer's own display keeps reaching it.
    static void keepDisplayAuthority()
    {
        const char* realHome = std::getenv("HOME");
        if (std::getenv("XAUTHORITY") == nullptr && realHome != nullptr)
            ::setenv("XAUTHORITY", (std::filesystem::path(realHome) / ".Xauthority").c_str(), 1);
    }

    std::filesystem::path home;
};
} // namespace

int main(int argc, char** argv)
{
    const TemporaryHome home;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

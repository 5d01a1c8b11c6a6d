#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zorvek::test
{
/** A fresh folder under the system's temporary folder, deleted with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        // A random name: test processes run in parallel, and a "first free name" can be taken
        // by two of them at once.
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("zorvek-test-"
                                   + juce::String::toHexString(juce::Random().nextInt64())
                                   + juce::String::toHexString(juce::Random().nextInt64())))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

/** Sets an environment variable while it lives and restores its earlier value (or its absence)
    afterwards. */
class ScopedEnvironmentSetting
{
public:
    ScopedEnvironmentSetting(const char* variableName, const juce::String& value)
        : name(variableName)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        ::setenv(name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironmentSetting()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ScopedEnvironmentSetting(const ScopedEnvironmentSetting&) = delete;
    ScopedEnvironmentSetting& operator=(const ScopedEnvironmentSetting&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

/** Points HOME at a temporary folder and XDG_CONFIG_HOME at its ".config", so the user's
    configuration folder lies inside it; restores both afterwards. Both are read each time the
    folder is resolved. */
class ScopedTemporaryHome
{
public:
    const juce::File& get() const { return home.get(); }

private:
    TemporaryFolder home;
    ScopedEnvironmentSetting setting{"HOME", home.get().getFullPathName()};
    ScopedEnvironmentSetting configSetting{"XDG_CONFIG_HOME",
                                           home.get().getChildFile(".config").getFullPathName()};
};
} // namespace zorvek::test

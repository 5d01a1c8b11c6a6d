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

/** Points HOME at a temporary folder, so the application-data folder (~/.config) lies inside it;
    restores HOME afterwards. JUCE reads HOME each time it resolves the folder. */
class ScopedTemporaryHome
{
public:
    ScopedTemporaryHome()
    {
        if (const char* old = std::getenv("HOME"))
            previous = old;
        ::setenv("HOME", home.get().getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedTemporaryHome()
    {
        if (previous)
            ::setenv("HOME", previous->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    ScopedTemporaryHome(const ScopedTemporaryHome&) = delete;
    ScopedTemporaryHome& operator=(const ScopedTemporaryHome&) = delete;

    const juce::File& get() const { return home.get(); }

private:
    TemporaryFolder home;
    std::optional<std::string> previous;
};
} // namespace zorvek::test

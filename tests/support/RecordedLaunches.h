#pragma once

#include "processor/update/BrowserLauncher.h"

namespace zorvek::test
{
/** While it lives, openInBrowser records the argument vectors it would start ("xdg-open|<address>")
    in place of starting them. */
class RecordedLaunches
{
public:
    RecordedLaunches()
    {
        ostrel::setProgramStarterForTests([this](const juce::StringArray& arguments) {
            launches.add(arguments.joinIntoString("|"));
            return true;
        });
    }
    ~RecordedLaunches() { ostrel::setProgramStarterForTests({}); }
    RecordedLaunches(const RecordedLaunches&) = delete;
    RecordedLaunches& operator=(const RecordedLaunches&) = delete;

    juce::StringArray launches;
};
} // namespace zorvek::test

#include "processor/storage/UserConfigFolder.h"

#include <cstdlib>

namespace zorvek
{
juce::File userConfigFolder()
{
    // JUCE's userApplicationDataDirectory looks for the variable only in user-dirs.dirs, where it
    // never is.
    if (const char* configured = std::getenv("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8(configured);
        if (path.startsWithChar('/'))
            return juce::File(path);
    }
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
}
} // namespace zorvek

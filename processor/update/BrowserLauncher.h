#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ostrel
{
/** Starts a program with its argument vector (the program's name first) and returns whether it
    started. */
using ProgramStarter = std::function<bool(const juce::StringArray& arguments)>;

/** Opens an address in the user's browser by running "xdg-open" with the address as its one
    argument; no shell ever reads the address. Only an address that isSafeDownloadAddress accepts
    is opened; for any other this returns false and starts nothing. The program runs detached, so
    the host neither waits for it nor keeps it as a zombie. [message thread] */
bool openInBrowser(const juce::String& address);

/** Replaces how openInBrowser starts its program, so tests can record the argument vector; an
    empty function restores the real start. [message thread] */
void setProgramStarterForTests(ProgramStarter starter);
} // namespace ostrel

#include "processor/update/BrowserLauncher.h"

#include "processor/update/DownloadAddress.h"

#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ostrel
{
namespace
{
ProgramStarter& starterForTests()
{
    static ProgramStarter starter;
    return starter;
}

/** Runs the program in a grandchild that init adopts: the child exits at once, so waiting for it
    takes no time and nothing is left to reap. Between fork and exec only async-signal-safe calls
    happen (_Fork runs no fork handlers, which could wait on locks held by the host's threads);
    everything they need is prepared beforehand. */
bool startDetached(const juce::StringArray& arguments)
{
    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (argv.size() < 2)
        return false;

    const pid_t child = ::_Fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        if (::_Fork() == 0)
        {
            ::setsid();
            // The host's files, sockets and devices stay with the host.
            ::close_range(3, ~0U, 0);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }

    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

bool openInBrowser(const juce::String& address)
{
    if (!isSafeDownloadAddress(address))
        return false;
    const juce::StringArray arguments{"xdg-open", address};
    const auto& starter = starterForTests();
    return starter ? starter(arguments) : startDetached(arguments);
}

void setProgramStarterForTests(ProgramStarter starter)
{
    starterForTests() = std::move(starter);
}
} // namespace ostrel

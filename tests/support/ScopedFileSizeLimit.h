#pragma once

#include <csignal>
#include <sys/resource.h>

namespace zorvek::test
{
/** Lowers this process's file size limit while it lives. The kernel then refuses or cuts short
    writes past the limit, for root too, as a full disk does; SIGXFSZ is ignored so the write
    fails instead of the process. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous;
        lowered.rlim_cur = bytes;
        applied = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool applied = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};
} // namespace zorvek::test

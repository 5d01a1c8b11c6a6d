#pragma once

#include <chrono>

namespace zorvek::test
{
/** The time within which work that used to hang or crawl must now be done: the given limit, or five
    times that in a sanitizer build, which slows everything several times over. */
constexpr std::chrono::milliseconds hangLimit(std::chrono::milliseconds limit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return limit * 5;
#else
    return limit;
#endif
}
} // namespace zorvek::test

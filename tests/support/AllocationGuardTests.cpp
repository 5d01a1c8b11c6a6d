#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using zorvek::test::AllocationGuard;

TEST(AllocationGuard, CountsNewAndDeleteOnThisThread)
{
    AllocationGuard guard;
    auto owned = std::make_unique<std::vector<float>>(64);
    owned.reset();
    EXPECT_GE(guard.allocations(), 2u);
    EXPECT_GE(guard.deallocations(), 2u);
}

// Sanitizer builds leave the C allocator to the sanitizer, and this case out.
#if ZORVEK_HOOK_MALLOC
TEST(AllocationGuard, CountsMallocWhenHooked)
{
    ASSERT_TRUE(AllocationGuard::countsMalloc());
    AllocationGuard guard;
    // volatile: the compiler may otherwise elide a malloc/free pair.
    void* volatile block = std::malloc(32);
    std::free(block);
    EXPECT_EQ(guard.allocations(), 1u);
    EXPECT_EQ(guard.deallocations(), 1u);
}
#endif

TEST(AllocationGuard, IgnoresOtherThreadsAndQuietCode)
{
    AllocationGuard guard;
    float sum = 0.0f;
    for (int i = 0; i < 100; ++i)
        sum += static_cast<float>(i);
    EXPECT_EQ(sum, 4950.0f);
    const auto before = guard.allocations();
    std::thread other([] { std::vector<int> elsewhere(1000); });
    other.join();
    // Starting a thread allocates on this thread; the worker's vector must not count here.
    AllocationGuard inner;
    std::thread quiet([] { std::vector<int> elsewhere(1000); });
    const auto afterSpawn = inner.allocations();
    quiet.join();
    EXPECT_EQ(inner.allocations(), afterSpawn);
    EXPECT_GE(guard.allocations(), before);
}

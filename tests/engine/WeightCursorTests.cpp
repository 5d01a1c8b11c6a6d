/*
 * Checks that a weight cursor hands out a flat float list front to back, counts what it has
 * consumed, and throws WeightUnderrun without moving when Next, Read or Skip would pass the end.
 */
#include "model_engine/layers/WeightCursor.h"

#include <gtest/gtest.h>

namespace
{
TEST(WeightCursor, ReadsForwardsAndCountsWhatItUsed)
{
    const std::vector<float> weights{1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    neural::WeightCursor cursor(weights);
    EXPECT_EQ(cursor.Size(), 5u);
    EXPECT_EQ(cursor.Next(), 1.0f);
    float pair[2] = {};
    cursor.Read(pair, 2);
    EXPECT_EQ(pair[0], 2.0f);
    EXPECT_EQ(pair[1], 3.0f);
    cursor.Skip(1);
    // Used counts Next, Read and Skip alike: 1 + 2 + 1 = 4 of the 5.
    EXPECT_EQ(cursor.Used(), 4u);
    EXPECT_EQ(cursor.Remaining(), 1u);
    EXPECT_FALSE(cursor.AtEnd());
    EXPECT_EQ(cursor.Next(), 5.0f);
    EXPECT_TRUE(cursor.AtEnd());
}

TEST(WeightCursor, RefusesToReadPastTheEndAndStaysPut)
{
    const std::vector<float> weights{1.0f, 2.0f};
    neural::WeightCursor cursor(weights);
    float three[3] = {};
    EXPECT_THROW(cursor.Read(three, 3), neural::WeightUnderrun);
    EXPECT_THROW(cursor.Skip(3), neural::WeightUnderrun);
    // Both refused calls left the cursor at its start.
    EXPECT_EQ(cursor.Used(), 0u);
    cursor.Skip(2);
    EXPECT_THROW(cursor.Next(), neural::WeightUnderrun);
    EXPECT_EQ(cursor.Used(), 2u);

    const std::vector<float> none;
    neural::WeightCursor empty(none);
    EXPECT_TRUE(empty.AtEnd());
    EXPECT_THROW(empty.Next(), std::runtime_error);
}
} // namespace

#include "base/timer.h"
#include "fake_clock.h"

#include <gtest/gtest.h>

TEST(Timer, CountsFromZeroAndFollowsTheCounter)
{
    FakeClock clock;
    EXPECT_EQ(timer_ms(), 0u);
    clock.advance(33);
    EXPECT_EQ(timer_ms(), 33u);
    clock.advance(150);
    EXPECT_EQ(timer_ms(), 183u);
}

TEST(Timer, BackwardsStepReturnsThePreviousValue)
{
    FakeClock clock;
    timer_ms();
    clock.advance(100);
    EXPECT_EQ(timer_ms(), 100u);
    clock.rewind_counter(50);
    EXPECT_EQ(timer_ms(), 100u);
    EXPECT_EQ(timer_ms(), 100u);
    clock.advance(60); // counter back at 110
    EXPECT_EQ(timer_ms(), 110u);
}

TEST(Timer, TrustsTheTickCountWhenTheyDisagreeByMoreThan200ms)
{
    FakeClock clock;
    timer_ms();
    // The counter says 100 ms passed, the tick count 500: the 400 ms gap is
    // added to the drift and stays in later readings.
    clock.advance_counter_only(100);
    clock.advance_ticks_only(500);
    EXPECT_EQ(timer_ms(), 500u);
    clock.advance(10);
    EXPECT_EQ(timer_ms(), 510u);
    // A 150 ms disagreement is within tolerance: the counter rules.
    clock.advance_ticks_only(150);
    EXPECT_EQ(timer_ms(), 510u);
}

TEST(Timer, FallsBackWithoutACounter)
{
    FakeClock clock(5000);
    clock.remove_counter();
    EXPECT_EQ(timer_ms(), 5000u);
    clock.advance(7);
    EXPECT_EQ(timer_ms(), 5007u);
}

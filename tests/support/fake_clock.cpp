#include "fake_clock.h"

#include "base/timer.h"
#include "platform/clock.h"

#include <atomic>

namespace {

// Counter in microseconds at 1 MHz. The time is read by the stream's worker
// threads while a test moves it on, so every value is atomic.
std::atomic<uint64_t> g_counter_us;
std::atomic<uint32_t> g_tick_ms;
std::atomic<bool> g_has_counter;
std::atomic<uint32_t> g_sleeps;

int fake_frequency(uint64_t* f)
{
    *f = 1000000;
    return g_has_counter;
}

int fake_counter(uint64_t* c)
{
    *c = g_counter_us;
    return g_has_counter;
}

uint32_t fake_tick()
{
    return g_tick_ms;
}

// Sleeping moves time on, at least a millisecond, so that spin loops end.
void fake_sleep(uint32_t ms)
{
    g_sleeps++;
    uint32_t step = ms ? ms : 1;
    g_counter_us += step * 1000ull;
    g_tick_ms += step;
}

} // namespace

FakeClock::FakeClock(uint32_t start_ms)
{
    g_counter_us = start_ms * 1000ull;
    g_tick_ms = start_ms;
    g_has_counter = true;
    g_sleeps = 0;
    PlatClockHooks hooks{fake_frequency, fake_counter, fake_tick, fake_tick, fake_sleep};
    plat_clock_set_hooks(&hooks);
    timer_reset();
}

FakeClock::~FakeClock()
{
    plat_clock_set_hooks(nullptr);
    timer_reset();
}

void FakeClock::advance(uint32_t ms)
{
    g_counter_us += ms * 1000ull;
    g_tick_ms += ms;
}

void FakeClock::advance_counter_only(uint32_t ms)
{
    g_counter_us += ms * 1000ull;
}

void FakeClock::advance_ticks_only(uint32_t ms)
{
    g_tick_ms += ms;
}

void FakeClock::rewind_counter(uint32_t ms)
{
    g_counter_us -= ms * 1000ull;
}

void FakeClock::remove_counter()
{
    g_has_counter = false;
    timer_reset();
}

uint32_t FakeClock::sleeps() const
{
    return g_sleeps;
}

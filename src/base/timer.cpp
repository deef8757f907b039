#include "base/timer.h"

#include "platform/clock.h"

#include <mutex>

namespace {

struct ClockState {
    bool started;
    uint64_t frequency; // 0: no performance counter, use the fallback clock
    uint64_t start;
    uint32_t previous_ms;
    uint32_t previous_tick;
    uint32_t drift_ms;
};

ClockState g_clock;
// The main thread and both workers read the clock. Its state is a few words
// that every call updates together; a lock keeps a racing caller from seeing
// half of an update and costs nothing next to the calls' own clock reads.
std::mutex g_clock_lock;

} // namespace

void timer_reset()
{
    std::lock_guard<std::mutex> held(g_clock_lock);
    g_clock = ClockState{};
}

uint32_t timer_ms()
{
    std::lock_guard<std::mutex> held(g_clock_lock);
    ClockState& c = g_clock;
    if (!c.started) {
        c.started = true;
        uint64_t frequency = 0;
        uint64_t counter = 0;
        if (plat_perf_frequency(&frequency) && frequency != 0 && plat_perf_counter(&counter)) {
            c.frequency = frequency;
            c.start = counter;
            c.previous_ms = 0;
            c.previous_tick = plat_tick_count();
            c.drift_ms = 0;
            return 0;
        }
        c.frequency = 0;
    }
    if (c.frequency == 0)
        return plat_time_get_time();

    uint64_t counter = 0;
    plat_perf_counter(&counter);
    // counts x 1000 overflows 64 bits after months at GHz rates: whole seconds
    // and the remainder apart (exactly floor(counts x 1000 / frequency), with
    // no 128-bit type, which 32-bit targets lack).
    const uint64_t counts = counter - c.start;
    const uint64_t whole_ms = counts / c.frequency * 1000u + counts % c.frequency * 1000u / c.frequency;
    uint32_t ms = static_cast<uint32_t>(whole_ms) + c.drift_ms;
    uint32_t tick = plat_tick_count();
    int32_t diff = static_cast<int32_t>((tick - c.previous_tick) - (ms - c.previous_ms));
    if (diff > 200 || diff < -200) {
        c.drift_ms += static_cast<uint32_t>(diff);
        ms += static_cast<uint32_t>(diff);
    }
    if (ms - c.previous_ms > 0xC0000000u)
        return c.previous_ms; // the clock went backwards: hold the last value
    c.previous_tick = tick;
    c.previous_ms = ms;
    return ms;
}

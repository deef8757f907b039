/*
 * Reads time from the POSIX monotonic clock. The counter is in nanoseconds with a fixed frequency
 * of 1000000000, and the two millisecond clocks are the same value cut to 32 bits. Each function
 * first defers to its entry in g_hooks when that entry is set, so plat_clock_set_hooks can
 * substitute another time source, and passing null restores the real clocks. CPU time comes from
 * the thread and process CPU clocks.
 */
#include "platform/clock.h"

#include <ctime>
#include <sched.h>

namespace {

PlatClockHooks g_hooks{};

uint64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds from an unspecified start; the 64-bit sum wraps only after about 584 years.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

} // namespace

int plat_perf_frequency(uint64_t* frequency)
{
    if (g_hooks.perf_frequency)
        return g_hooks.perf_frequency(frequency);
    *frequency = 1000000000u;
    return 1;
}

int plat_perf_counter(uint64_t* counter)
{
    if (g_hooks.perf_counter)
        return g_hooks.perf_counter(counter);
    *counter = monotonic_ns();
    return 1;
}

uint32_t plat_tick_count()
{
    if (g_hooks.tick_count)
        return g_hooks.tick_count();
    // Cutting to 32 bits wraps every 2^32 ms, about 49.7 days, so only differences between ticks
    // stay meaningful across the wrap.
    return static_cast<uint32_t>(monotonic_ns() / 1000000u);
}

uint32_t plat_time_get_time()
{
    if (g_hooks.time_get_time)
        return g_hooks.time_get_time();
    return static_cast<uint32_t>(monotonic_ns() / 1000000u);
}

void plat_sleep(uint32_t ms)
{
    if (g_hooks.sleep) {
        g_hooks.sleep(ms);
        return;
    }
    if (ms == 0) {
        sched_yield();
        return;
    }
    // Splits milliseconds into seconds and nanoseconds; for example, 1500 becomes {1, 500000000}.
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time still left back into ts, so an interrupted sleep resumes for just
    // the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void plat_clock_set_hooks(const PlatClockHooks* hooks)
{
    g_hooks = hooks ? *hooks : PlatClockHooks{};
}

namespace {

uint64_t cpu_clock_ns(clockid_t id)
{
    timespec t;
    // A clock that cannot be read gives 0.
    if (clock_gettime(id, &t) != 0)
        return 0;
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

} // namespace

uint64_t plat_thread_cpu_ns()
{
    return cpu_clock_ns(CLOCK_THREAD_CPUTIME_ID);
}

uint64_t plat_process_cpu_ns()
{
    return cpu_clock_ns(CLOCK_PROCESS_CPUTIME_ID);
}

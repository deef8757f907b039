// Time sources: the high-resolution performance counter, the millisecond tick
// count, a fallback millisecond clock and sleeping. Tests replace all of them
// at once with plat_clock_set_hooks, so that clock rules and pacing can be
// checked without waiting.
#pragma once
#include <cstdint>

// Returns 1 and the counter frequency in counts per second, or 0 when the
// machine has no high-resolution counter.
int plat_perf_frequency(uint64_t* frequency);
// Returns 1 and the current counter value, or 0 without a counter.
int plat_perf_counter(uint64_t* counter);
// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t plat_tick_count();
// The fallback millisecond clock used when there is no performance counter.
uint32_t plat_time_get_time();
// Gives up the rest of the time slice when ms is 0, else sleeps ms milliseconds.
void plat_sleep(uint32_t ms);

// Replacement time sources. Any null member keeps the real source.
struct PlatClockHooks {
    int (*perf_frequency)(uint64_t* frequency);
    int (*perf_counter)(uint64_t* counter);
    uint32_t (*tick_count)();
    uint32_t (*time_get_time)();
    void (*sleep)(uint32_t ms);
};

// Installs hooks (copied), or restores the real sources when hooks is null.
// Not thread-safe: call it while no other thread uses the clock.
void plat_clock_set_hooks(const PlatClockHooks* hooks);

// Processor time used so far, in nanoseconds: by the calling thread, and by
// every thread of the process together (0 where the system cannot say). Not
// replaced by the hooks: they measure cost, not the passing of time.
uint64_t plat_thread_cpu_ns();
uint64_t plat_process_cpu_ns();

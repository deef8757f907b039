/*
 * Win32 clock and sleep calls that tests can redirect: the counter, frequency, tick, time and
 * sleep functions each call the matching hook in g_hooks when one is set, and the OS otherwise.
 * plat_clock_set_hooks replaces all hooks at once. The two CPU-time readers take no hooks.
 */
#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace {

// Zero-initialised, so every call goes to the OS until hooks are installed.
PlatClockHooks g_hooks{};

} // namespace

int plat_perf_frequency(uint64_t* frequency)
{
    if (g_hooks.perf_frequency)
        return g_hooks.perf_frequency(frequency);
    LARGE_INTEGER f;
    // A zero or negative frequency counts as failure and leaves *frequency unchanged.
    if (!QueryPerformanceFrequency(&f) || f.QuadPart <= 0)
        return 0;
    *frequency = static_cast<uint64_t>(f.QuadPart);
    return 1;
}

int plat_perf_counter(uint64_t* counter)
{
    if (g_hooks.perf_counter)
        return g_hooks.perf_counter(counter);
    LARGE_INTEGER c;
    if (!QueryPerformanceCounter(&c))
        return 0;
    *counter = static_cast<uint64_t>(c.QuadPart);
    return 1;
}

uint32_t plat_tick_count()
{
    if (g_hooks.tick_count)
        return g_hooks.tick_count();
    return GetTickCount();
}

uint32_t plat_time_get_time()
{
    if (g_hooks.time_get_time)
        return g_hooks.time_get_time();
    return timeGetTime();
}

void plat_sleep(uint32_t ms)
{
    if (g_hooks.sleep) {
        g_hooks.sleep(ms);
        return;
    }
    Sleep(ms);
}

void plat_clock_set_hooks(const PlatClockHooks* hooks)
{
    // Copied whole, so any hook left null falls back to the OS; a null argument clears them all.
    g_hooks = hooks ? *hooks : PlatClockHooks{};
}

namespace {

// Kernel plus user time of FILETIMEs, 100 ns units, in nanoseconds.
uint64_t filetime_sum_ns(const FILETIME& kernel, const FILETIME& user)
{
    uint64_t k = uint64_t(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime;
    uint64_t u = uint64_t(user.dwHighDateTime) << 32 | user.dwLowDateTime;
    // FILETIME ticks are 100 ns, so kernel 3 plus user 2 gives 500 ns.
    return (k + u) * 100u;
}

} // namespace

uint64_t plat_thread_cpu_ns()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    return filetime_sum_ns(kernel, user);
}

uint64_t plat_process_cpu_ns()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    return filetime_sum_ns(kernel, user);
}

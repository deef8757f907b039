#include "base/cpu.h"

#include <atomic>

namespace {

// Atomic: every decoder and converter call reads the switch, and
// test programs decode on several threads at once. Racing writers only ever
// store the same answers.
std::atomic<int> g_cached{-1};
std::atomic<int> g_forced{-1};
std::atomic<int> g_use_simd{0};

int probe()
{
#if defined(KIVO_NO_SIMD)
    return 0;
#elif defined(__x86_64__) || defined(__i386__)
    // The compiler's builtin runs CPUID function 1 and tests the feature bit.
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
    return 0;
#endif
}

} // namespace

int cpu_has_simd()
{
    if (g_cached < 0)
        g_cached = probe();
    if (g_forced >= 0)
        return g_forced && g_cached;
    return g_cached;
}

void cpu_force_simd(int available)
{
    g_forced = available < 0 ? -1 : (available ? 1 : 0);
}

void cpu_select_mmx(uint32_t open_flags)
{
    g_use_simd = cpu_has_simd() && !(open_flags & 0x40000u);
}

int cpu_use_simd()
{
    return g_use_simd;
}

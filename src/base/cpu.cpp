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
    return CPU_SIMD_NONE;
#elif defined(__x86_64__) || defined(__i386__)
    // The builtins read CPUID and, for the wide levels, XGETBV: a level
    // counts only when the system saves its registers.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("sse2"))
        return CPU_SIMD_NONE;
    if (!__builtin_cpu_supports("avx2"))
        return CPU_SIMD_SSE2;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512vbmi"))
        return CPU_SIMD_AVX2;
    return CPU_SIMD_AVX512;
#else
    return CPU_SIMD_NONE;
#endif
}

} // namespace

int cpu_simd_level()
{
    if (g_cached < 0)
        g_cached = probe();
    int forced = g_forced;
    if (forced >= 0 && forced < g_cached)
        return forced;
    return g_cached;
}

int cpu_has_simd()
{
    return cpu_simd_level() >= CPU_SIMD_SSE2;
}

void cpu_force_simd(int level)
{
    g_forced = level < 0 ? -1 : level;
}

void cpu_select_mmx(uint32_t open_flags)
{
    g_use_simd = cpu_has_simd() && !(open_flags & 0x40000u);
}

int cpu_use_simd()
{
    return g_use_simd;
}

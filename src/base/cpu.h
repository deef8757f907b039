// Processor check for the SIMD code paths of the decoder and the converters.
//
// The processor's SIMD level is probed once (CPUID through the compiler's
// builtin, which also checks that the system saves the wide registers) and
// is the one answer every dispatcher reads: each fills its table of routines
// with the plain ones and upgrades level by level up to cpu_simd_level().
// Tests cap the level with cpu_force_simd() to reach every path on one
// machine.
#pragma once
#include <cstdint>

// SIMD levels, ascending: each implies the ones below.
enum : int {
    CPU_SIMD_NONE = 0,
    CPU_SIMD_SSE2 = 1,   // the baseline of x86-64
    CPU_SIMD_AVX2 = 2,   // AVX2 with the wide registers enabled by the system
    CPU_SIMD_AVX512 = 3, // AVX-512 F, BW, VL and VBMI
    CPU_SIMD_LEVELS = 4,
};

// Sets the process-wide use-SIMD switch from the processor and open flags:
// on when the processor has the vector unit the fast paths need (SSE2, on
// 32- and 64-bit x86 alike) and the flag OPEN_NO_MMX (0x40000) is clear.
// Main thread only.
void cpu_select_mmx(uint32_t open_flags);

// The switch as the last cpu_select_mmx left it (0 before any call). Which
// width the fast paths use is cpu_simd_level()'s business.
int cpu_use_simd();

// The highest SIMD level of the processor, capped by cpu_force_simd (cached
// after the first ask); always CPU_SIMD_NONE in a build without SIMD paths.
int cpu_simd_level();

// Whether the processor has the vector unit at all: cpu_simd_level() >= SSE2.
int cpu_has_simd();

// Caps the level the processor is said to have, for tests and benchmarks that
// compare paths: -1 restores the real answer, CPU_SIMD_NONE hides the vector
// unit, any other level caps the answer there (never above the real one).
void cpu_force_simd(int level);

// A dispatcher's table for a SIMD level: the widest of the build's tables
// (null where the build has none) at or below both the level asked for and
// the processor's.
template <class Table>
const Table* cpu_pick_table(int level, const Table* plain, const Table* sse2, const Table* avx2)
{
    const int usable = level < cpu_simd_level() ? level : cpu_simd_level();
    if (usable >= CPU_SIMD_AVX2 && avx2)
        return avx2;
    if (usable >= CPU_SIMD_SSE2 && sse2)
        return sse2;
    return plain;
}

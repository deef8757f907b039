// Processor check for the SIMD code paths of the decoder and the converters.
#pragma once
#include <cstdint>

// Sets the process-wide use-SIMD switch from the processor and open flags:
// on when the processor has the vector unit the fast paths need (SSE2, on
// 32- and 64-bit x86 alike) and the flag OPEN_NO_MMX (0x40000) is clear.
// Main thread only.
void cpu_select_mmx(uint32_t open_flags);

// The switch as the last cpu_select_mmx left it (0 before any call).
int cpu_use_simd();

// Whether the processor has the vector unit at all (cached after the first ask);
// always 0 in a build without SIMD paths.
int cpu_has_simd();

// Forces the processor answer, for tests that compare paths: -1 restores the
// real answer, 0 hides the vector unit, 1 reports it (when the build has it).
void cpu_force_simd(int available);

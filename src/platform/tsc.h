// The processor's time-stamp counter, used by the converters to time two
// ways of doing the same work against each other.
#pragma once
#include <cstdint>

// Reads the counter once under a fault guard (an OS may disable it for user
// code). The process-wide answer is 1 when the read worked and -1 when it
// faulted or the processor has no counter; 0 before the first call. Main
// thread only on the first call.
int cpu_probe_rdtsc();

// The counter's current value; 0 when cpu_probe_rdtsc() is not 1.
uint64_t tsc_read();

// Overrides the probe's answer for tests (1 or -1); 0 probes again.
void tsc_force(int answer);

// The codec's millisecond clock: counts from 0 at its first use, follows the
// performance counter, trusts the tick count when the two drift apart by more
// than 200 ms between calls, and never steps backwards.
#pragma once
#include <cstdint>

// Milliseconds since the first call (or the fallback clock when the machine
// has no performance counter). Any thread; a racing caller at worst gets a
// value computed from a neighbouring call.
uint32_t timer_ms();

// Forgets all clock state so that the next timer_ms() is a first call; for
// tests that install fake time sources.
void timer_reset();

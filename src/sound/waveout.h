// The header-queue sound driver, the alternative to the looping-buffer one.
// Each track plays through a queue on the platform's sound device, fed from
// a fixed ring of 16 headers of 1/16 s. Polled like the other driver: it
// reads the headers' done flags and has no callback. It collects half a
// second of audio (or all 16 headers, however little each holds) before it
// submits the first header, and falls back to
// collecting (raising the track's underrun flag) whenever every header has
// played out.
//
// Threads: the slots run under the stream's sound lock, except close and
// the setters (main thread).
#pragma once
#include "sound/sound.h"

constexpr uint32_t WOUT_HEADERS = 16;
// The most sound the driver holds: every header full.
constexpr uint32_t WOUT_HOLD_MS = 1000;

// The driver entry: ignores its argument and returns wout_open.
SndOpenFn wout_driver_entry(void* argument);
// The open operation: clears the track, allocates the headers and opens a
// queue for the format; 0 when the device refuses it or memory runs out.
int32_t wout_open(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t open_flags,
                  VideoStream* stream);

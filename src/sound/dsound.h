// The looping-buffer sound driver, the default one. Each track plays through
// its own looping buffer of 0.6 s on the platform's sound device. The driver
// is polled by the sound service: `ready` reads the buffer's cursors, works
// out how much has played since the last write (the space behind the play
// cursor) and writes silence when the data ran out, raising the track's
// underrun flag. Playback starts once the preroll (a whole short video, at
// most a buffer) is written.
//
// Threads: the slots run under the stream's sound lock, except close and
// the setters (main thread). The process-wide device object and its use
// count are touched by the main thread only (entry, open, close).
#pragma once
#include "sound/sound.h"

struct PlatSoundDevice;

// The length of a track's looping buffer: the most sound the driver holds.
constexpr uint32_t DSND_BUFFER_MS = 600;

// The driver entry: `object` is a device object the application opened
// itself (kept, never closed by the driver), or null to let the driver open
// and close its own. Null when the system has no sound output.
SndOpenFn dsnd_driver_entry(void* object);
// The open operation: clears the track and opens a silent, stopped buffer
// for the format; 0 when the device refuses.
int32_t dsnd_open(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t open_flags,
                  VideoStream* stream);

// The attenuation in hundredths of a decibel for a volume of 0..32767
// (32767 = full): 3333.33 x log10(volume / 32767), rounded, -10000 at most.
int32_t dsnd_attenuation(int32_t volume);

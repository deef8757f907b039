// The pull sound driver: a device that takes nothing, so every track's
// decoded PCM waits in its ring until the caller's own mixer reads it with
// snd_pull. A full ring drops its oldest bytes (counted in dropped_bytes).
// The tracks pump themselves: no sound job runs for them.
#pragma once
#include "sound/sound.h"

#include <cstdint>

// The driver's open operation (for OpenOverrides::sound_open).
int32_t pull_open(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t open_flags,
                  VideoStream* stream);

// Moves up to `bytes` of the track's oldest PCM into dst; returns the count.
// Caller holds the stream's sound lock.
uint32_t snd_pull(SoundTrack* track, uint8_t* dst, uint32_t bytes);

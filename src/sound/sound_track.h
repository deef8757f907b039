// Per-track sound output: the PCM ring a track's decoded audio waits in, and
// the table of driver operations at the head of every track.
#pragma once
#include <cstdint>

struct SoundTrack;
struct AudioDecoder;

// Driver operations, in slot order; each takes the track first. Drivers are
// polled: they have no threads of their own. Every slot but pause, close and
// the volume and pan setters is called with the stream's sound lock held.
struct SoundDriver {
    int32_t (*ready)(SoundTrack* track);
    int32_t (*lock)(SoundTrack* track, uint8_t** destination, uint32_t* bytes);
    int32_t (*commit)(SoundTrack* track, uint32_t bytes);
    int32_t (*set_volume)(SoundTrack* track, uint32_t volume);
    int32_t (*set_pan)(SoundTrack* track, uint32_t pan);
    int32_t (*pause)(SoundTrack* track, int32_t on);
    int32_t (*set_on)(SoundTrack* track, int32_t on);
    int32_t (*close)(SoundTrack* track);
    int32_t (*set_speakers)(SoundTrack* track, const uint32_t* list, uint32_t count);
    int32_t (*set_speaker_volumes)(SoundTrack* track, const uint32_t* list, const uint32_t* volumes,
                                   uint32_t count);
};

struct SoundTrack {
    SoundDriver driver;
    uint32_t ring_size;
    uint8_t* ring_start;
    uint8_t* ring_end;
    uint8_t* write_pos;
    uint8_t* read_pos;
    AudioDecoder* decoder;
    uint32_t buffered;        // changed with atomic adds; guarded by the sound lock otherwise
    uint32_t to_8bit;
    int32_t last_full_frame;
    uint32_t preload_bytes;
    uint32_t min_feed;
    uint32_t feed_mask;
    uint32_t underrun;
    uint32_t own_pump;
    uint32_t device_on;
    uint32_t latency_ms;
    uint32_t rate_scale;      // 16.16 factor the pacing applies to the expected time
    uint32_t rate;
    uint32_t bits;
    uint32_t channels;
    uint64_t dropped_bytes;   // PCM pushed out of a full ring unread (sound lock)
    uint8_t driver_part[256]; // private to the driver
};

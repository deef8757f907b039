// The table a sound backend fills (inside the platform layer only): one
// entry per call of sound_device.h, with the same contract. The dispatcher
// (sound_device.cpp) checks null handles and out-pointers before calling,
// and counts open objects so that the backend cannot change under them.
#pragma once
#include "platform/sound_device.h"

// The handles every backend derives its own records from (a backend
// static_casts a handle back to its record): one definition for all
// backends, which live side by side in one program.
struct PlatSoundDevice {};
struct PlatSoundBuffer {};
struct PlatWaveQueue {};

struct PlatSoundBackend {
    const char* name;
    PlatSoundDevice* (*device_open)();
    void (*device_close)(PlatSoundDevice*);
    int32_t (*device_cooperate)(PlatSoundDevice*);
    int32_t (*device_set_format)(PlatSoundDevice*, const PlatWaveFormat*);

    int32_t (*sbuf_create)(PlatSoundDevice*, const PlatWaveFormat*, uint32_t, PlatSoundBuffer**);
    void (*sbuf_release)(PlatSoundBuffer*);
    int32_t (*sbuf_play)(PlatSoundBuffer*);
    int32_t (*sbuf_stop)(PlatSoundBuffer*);
    int32_t (*sbuf_status)(PlatSoundBuffer*, uint32_t*);
    int32_t (*sbuf_set_position)(PlatSoundBuffer*, uint32_t);
    int32_t (*sbuf_get_position)(PlatSoundBuffer*, uint32_t*, uint32_t*);
    int32_t (*sbuf_lock)(PlatSoundBuffer*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint8_t**, uint32_t*);
    int32_t (*sbuf_unlock)(PlatSoundBuffer*, uint8_t*, uint32_t, uint8_t*, uint32_t);
    int32_t (*sbuf_restore)(PlatSoundBuffer*);
    int32_t (*sbuf_set_volume)(PlatSoundBuffer*, int32_t);
    int32_t (*sbuf_set_pan)(PlatSoundBuffer*, int32_t);
    int32_t (*sbuf_set_frequency)(PlatSoundBuffer*, uint32_t);

    int32_t (*wq_open)(const PlatWaveFormat*, PlatWaveQueue**);
    int32_t (*wq_close)(PlatWaveQueue*);
    int32_t (*wq_prepare)(PlatWaveQueue*, PlatWaveHeader*);
    int32_t (*wq_unprepare)(PlatWaveQueue*, PlatWaveHeader*);
    int32_t (*wq_write)(PlatWaveQueue*, PlatWaveHeader*);
    int32_t (*wq_pause)(PlatWaveQueue*);
    int32_t (*wq_restart)(PlatWaveQueue*);
    int32_t (*wq_reset)(PlatWaveQueue*);
    int32_t (*wq_position)(PlatWaveQueue*, uint64_t*);
    int32_t (*wq_set_volume)(PlatWaveQueue*, uint32_t);
    // Optional (null: 0 and PLAT_SOUND_ERROR).
    uint32_t (*output_latency_ms)();
    int32_t (*output_position)(uint64_t*, uint32_t*, uint64_t*);
};

// The system's backend (sdl/ on Linux, win32/ on Windows) and the test
// device (test/).
const PlatSoundBackend* plat_sound_system_backend();
const PlatSoundBackend* plat_sound_test_backend();

// Volume and pan in hundredths of a decibel as 16.16 gains for the left and
// right channels (65536 = unchanged), for backends that mix themselves.
void plat_sound_gains(int32_t attenuation, int32_t pan, uint32_t* left, uint32_t* right);

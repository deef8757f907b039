// The test sound device: a backend of sound_device.h ("test") whose output
// runs on the platform clock (plat_tick_count, so a test's fake clock drives
// it and nothing waits for real time), logs every byte it plays per buffer
// or queue, and has switches for the faults a real device shows. Select it
// with plat_sound_select_backend("test").
//
// The output is ideal unless told otherwise: a playing buffer's play cursor
// moves at exactly its frequency, the write cursor leads it by write_lead_ms,
// and a queue plays its headers back to back, raising each done flag the
// moment its last byte has played. All calls are thread-safe.
//
// The device catches up with the clock whenever it is called. Done flags
// are read without a call, so a test that moves the clock calls
// plat_test_sound_update before the driver looks at them again.
#pragma once
#include "platform/sound_device.h"

#include <cstdint>
#include <vector>

struct PlatTestSoundFaults {
    bool refuse_device = false;    // plat_sound_device_open gives null (no sound at all)
    bool refuse_open = false;      // buffers and queues fail with PLAT_SOUND_NO_DEVICE
    bool refuse_format = false;    // buffers and queues fail with PLAT_SOUND_BAD_FORMAT
    bool refuse_cooperate = false; // plat_sound_device_cooperate fails
    uint32_t write_lead_ms = 10;   // how far the write cursor runs ahead of the play cursor
    uint32_t start_delay_ms = 0;   // a stopped buffer's output begins this long after play (a real
                                   // device takes up to a period to start)
    uint32_t period_ms = 0;        // the output takes its data this much at a time from the start
                                   // of a play: a stop or pause plays on to the end of the period
                                   // under way (what was handed over is heard); 0: none
    uint32_t latency_ms = 0;       // what the output's own buffer adds before a played byte is heard
                                   // (the output latency it reports)
};

// What one buffer or queue did, kept after it closes (until the reset).
struct PlatTestVoice {
    bool queue = false; // a header queue, else a looping buffer
    bool open = false;
    PlatWaveFormat format{};
    uint32_t size = 0;  // buffer bytes
    bool playing = false; // buffer started / queue not paused
    bool lost = false;
    int32_t volume = 0, pan = 0;
    uint32_t frequency = 0;
    uint32_t levels = 0xFFFFFFFFu; // queue volume
    uint32_t plays = 0;            // play calls (buffers)
    std::vector<uint8_t> played;   // every byte the output played, in order
};

// The switches; change them while nothing is being opened.
PlatTestSoundFaults* plat_test_sound_faults();
// Forgets every voice and restores the default switches and speed. Nothing
// may be open.
void plat_test_sound_reset();
// Brings every voice up to the current time.
void plat_test_sound_update();
// From now on the output plays `percent` % as fast as nominal (100).
void plat_test_sound_set_speed(uint32_t percent);
// The output stands still for the next ms milliseconds (cursors frozen,
// nothing played), then goes on.
void plat_test_sound_stall(uint32_t ms);
// Every open buffer is lost: lock and play fail with PLAT_SOUND_LOST, and a
// playing buffer goes on silent (its memory is gone) until plat_sbuf_restore
// brings it back with its contents.
void plat_test_sound_lose_buffers();
// Voices opened since the reset, in opening order; the record is brought up
// to the current time first. The pointer stays valid until the reset.
uint32_t plat_test_sound_voice_count();
const PlatTestVoice* plat_test_sound_voice(uint32_t index);
// Device objects open now, and the last mixing format set (0 when none).
uint32_t plat_test_sound_devices_open();
uint32_t plat_test_sound_mix_format(PlatWaveFormat* format);

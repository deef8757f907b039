// The capture sound driver: an ideal device that takes every byte the sound
// service offers at once and writes it, as a PCM WAV stream, to a file or to
// a memory buffer. `kivo decode --wav` and the headless tests play audio
// through it, so they exercise the same stream, ring and service code as the
// player. Switches in SoundCapture inject the behaviours of a real device
// (a feed threshold and granularity, a failing open or device).
//
// One capture target serves one track: a second track opened while the
// target is taken fails to open (and is dropped by the stream open).
#pragma once
#include "platform/file.h"
#include "sound/sound.h"

#include <cstdint>
#include <vector>

struct SoundCapture {
    // Output: appended to *memory when set, else written to file (PLAT_NO_FILE:
    // discarded). The WAV header's sizes are fixed at close when the output
    // can be rewritten (memory or a seekable file); a pipe keeps the
    // "length unknown" sizes.
    std::vector<uint8_t>* memory = nullptr;
    PlatFile file = PLAT_NO_FILE;
    // Device behaviour.
    uint32_t chunk_bytes = 65536; // bytes offered per lock, in the device format
    uint32_t min_feed = 0;
    uint32_t feed_mask = 0;
    bool fail_open = false;
    bool fail_set_on = false; // set_on(1) reports the device still off
    // Filled by the driver.
    SoundTrack* track = nullptr;
    uint32_t rate = 0, bits = 0, channels = 0;
    uint64_t bytes_written = 0;
    uint32_t write_failed = 0;
    uint32_t commits = 0;
};

// The driver entry: argument is the SoundCapture that the next opens use
// (kept by pointer; it must outlive the tracks).
SndOpenFn capture_driver_entry(void* argument);

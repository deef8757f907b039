// Flag words shared by every layer: the open flags a stream is opened with
// (kept, merged with the file's flags, in the stream) and the file header's
// own flags word.
#pragma once
#include <cstdint>

enum : uint32_t {
    OPEN_FRAME_RATE = 0x1000,      // use the one-shot frame-rate override
    OPEN_PRELOAD = 0x2000,         // read the whole video into memory
    OPEN_TRACKS = 0x4000,          // use the one-shot track list
    OPEN_OLD_VIDEO = 0x8000,       // revisions f, g and h: older packet layout and coding
    OPEN_SWAP_CHROMA = 0x10000,    // revisions f and g: exchange the chroma roles
    OPEN_GRAY = 0x20000,           // ignore chroma
    OPEN_NO_MMX = 0x40000,         // don't use the SIMD paths
    OPEN_NO_SKIP = 0x80000,        // never skip a late copy
    OPEN_ALPHA = 0x100000,         // keep the alpha plane; cleared when the file has none
    OPEN_NO_FILL = 0x200000,       // don't fill the read-ahead ring before returning
    OPEN_SIMULATE = 0x400000,      // use the one-shot simulated read speed
    OPEN_HANDLE = 0x800000,        // the source is an open file
    OPEN_IO_SIZE = 0x1000000,      // use the one-shot ring size
    OPEN_CUSTOM_INPUT = 0x2000000, // use the one-shot input open function
    OPEN_FROM_MEMORY = 0x4000000,  // the source is a complete file image in memory
    OPEN_NO_THREAD = 0x8000000,    // no background input job
    OPEN_SCALE_MODE = 0x70000000,  // display scaling mode: 0 as the file says, 1-6 a mode, 7 none
    OPEN_SCALE_SHIFT = 28,
};

// The file header's flags word.
enum : uint32_t {
    FILE_ALPHA = 0x100000, // the frames carry an alpha plane
    FILE_GRAY = 0x20000,   // grayscale: chroma is neither decoded nor shown
    FILE_SCALE_MODE = 0x70000000,
};

// Decoding of one plane (luma, chroma or alpha) of a video packet.
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/vdec.h"

// Block types of the top-level type bundle (sub-block types reuse the values).
enum {
    BLOCK_SKIP = 0,
    BLOCK_SCALED = 1,
    BLOCK_MOTION = 2,
    BLOCK_RUN = 3,
    BLOCK_RESIDUE = 4,
    BLOCK_INTRA = 5,
    BLOCK_FILL = 6,
    BLOCK_INTER = 7,
    BLOCK_PATTERN = 8,
    BLOCK_RAW = 9,
};

// Decodes the plane bitstream at [start, end) into out (w x h pixels, both
// multiples of 8, pitch bytes per row), with previous as the reference plane
// (same geometry; may equal out for key-frame-only streams). Marks the dirty
// map: map_step 1 for luma and alpha (one byte per 16x16 area), 2 for chroma
// (one byte per 8x8 chroma block); map_pitch is the map's row pitch (luma
// pitch / 16). bundles must be sized by vdec_bundle_sizes(map_pitch * 16).
// Only OPEN_OLD_VIDEO of stream_flags is used.
//
// Returns the first 32-bit word the reader did not load, never past end: the
// next plane of older packets starts there. Never reads at or past end, never
// writes outside the w x h area of out, the map and the bundle buffers; a
// plane whose data runs out stops at the end of the current block row.
const uint8_t* vdec_decode_plane(const uint8_t* start, const uint8_t* end, uint8_t* out,
                                 const uint8_t* previous, uint32_t w, uint32_t h, ptrdiff_t pitch,
                                 uint8_t* dirty_map, uint32_t map_step, uint32_t map_pitch,
                                 BundleBuffers* bundles, uint32_t stream_flags);

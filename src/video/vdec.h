// Video decoder: turns the video part of one frame packet into YUV planes.
//
// Plane geometry (shared with the stream open and the converters): luma pitch
// P and plane height H are the picture size rounded up to multiples of 16; a
// frame block is P x H bytes of Y followed by two chroma planes of
// P/2 x H/2 bytes each (the first coded chroma plane first). An alpha plane is
// P x H bytes. The dirty map has one byte per 16 x 16 luma area, P/16 bytes a
// row, and is marked non-zero for every area a block changed.
//
// Packets are untrusted: whatever video_data holds, the decoder reads no byte
// at or past video_data + video_size and writes nothing outside the planes it
// is given, the dirty map and the bundle buffers. A conforming packet decodes
// exactly; a broken one decodes to something, quickly.
#pragma once
#include <cstddef>
#include <cstdint>

// The nine value buffers of the block decoder, in bundle order.
enum {
    BUNDLE_BLOCK_TYPES,
    BUNDLE_SUB_TYPES,
    BUNDLE_COLORS,
    BUNDLE_PATTERNS,
    BUNDLE_X_MOTION,
    BUNDLE_Y_MOTION,
    BUNDLE_INTRA_DC,
    BUNDLE_INTER_DC,
    BUNDLE_RUNS,
    BUNDLE_KINDS
};

struct BundleBuffers {
    uint8_t* buffer[BUNDLE_KINDS]; // owned by the stream; sized by vdec_bundle_sizes
    // Counts the places where a packet broke the format's limits and the
    // decoder kept itself inside its buffers instead (a count cut to the
    // buffer, a value taken from an empty bundle, a run or a motion vector
    // reaching outside, a plane running past its data). A conforming packet
    // adds nothing; the caller clears it.
    uint32_t damage;
};

// The byte size of each bundle buffer for a luma pitch (a multiple of 16).
void vdec_bundle_sizes(uint32_t luma_pitch, uint32_t sizes[BUNDLE_KINDS]);

// Decodes one frame. current/previous are frame blocks (the same block when
// every frame is a key frame: decoding then works in place); the alpha planes
// may be null when the stream has none. width and height are the file's
// picture size. stream_flags: OPEN_ALPHA, OPEN_OLD_VIDEO, OPEN_GRAY and
// OPEN_NO_MMX are used; file_flags: FILE_ALPHA. key_frame is passed through.
void vdec_decode_frame(uint32_t luma_pitch, uint32_t width, uint32_t height,
                       uint8_t* current, const uint8_t* previous,
                       uint8_t* current_alpha, const uint8_t* previous_alpha,
                       uint8_t* dirty_map, uint32_t luma_height,
                       const uint8_t* video_data, size_t video_size, int key_frame,
                       BundleBuffers* bundles, uint32_t stream_flags, uint32_t file_flags);

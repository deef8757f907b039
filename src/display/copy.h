// copy_to_buffer: the one call that puts the newest decoded frame of a stream
// on a locked surface, converting it into the surface's pixel format.
#pragma once
#include "display/copy_flags.h"

#include <cstddef>
#include <cstdint>

struct VideoStream;

// Converts the rectangle (sx, sy, sw, sh), in the stream's display pixels,
// into dst at (dx, dy). flags: SurfaceFormat in bits 0-3 plus the COPY_*
// bits; the stream's own mode, gray and chroma-exchange bits are or-ed in.
// Without COPY_FULL only the blocks the decoder marked are converted when
// some block did not change. A negative pitch means bottom-up rows: dst is
// the start of the block and dst_height its row count.
//
// Returns 1 when this frame's copy was skipped (now or by an earlier call) or
// was late under COPY_NO_SKIP, else 0; 0 without doing anything for a null
// stream or destination; COPY_REFUSED without doing anything for a YV12
// destination with a negative pitch (planar surfaces are top-down only).
// Main thread only; the copy may run the input's read once when the
// read-ahead ring is low.
constexpr int COPY_REFUSED = -1;
int copy_to_buffer(VideoStream* stream, uint8_t* dst, ptrdiff_t pitch, int dst_height, int dx, int dy, int sx,
                   int sy, int sw, int sh, uint32_t flags);

// Destination bytes per pixel of a SurfaceFormat code (YV12: 1, the luma
// plane), 0 for codes that convert nothing.
int copy_bytes_per_pixel(uint32_t format);

// The converter families: one FormatDescriptor and two entries (whole
// rectangle, dirty blocks) per destination pixel format, plus the YV12 plane
// copier. The entries take the arguments of conv_rect / conv_rect_dirty
// without the descriptor. Player thread only, like the row drivers.
#pragma once
#include "display/rowdriver.h"

#include <cstddef>
#include <cstdint>

typedef void (*ConvRectFn)(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* frame, int sx, int sy,
                           int w, int h, int plane_width, int plane_height, const uint8_t* alpha, uint32_t flags);
typedef void (*ConvDirtyFn)(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* map, int map_pitch,
                            const uint8_t* frame, int sx, int sy, int w, int h, int plane_width, int plane_height,
                            const uint8_t* alpha, uint32_t flags);

struct ConverterFamily {
    const char* name;
    FormatDescriptor* desc;
    ConvRectFn rect;
    ConvDirtyFn dirty;
};

#define KIVO_CONV_DECLARE(ident)                                                                            \
    extern FormatDescriptor conv_##ident##_desc;                                                            \
    void conv_##ident##_rect(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* frame, int sx,   \
                             int sy, int w, int h, int pw, int ph, const uint8_t* alpha, uint32_t flags);   \
    void conv_##ident##_dirty(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* map,            \
                              int map_pitch, const uint8_t* frame, int sx, int sy, int w, int h, int pw,    \
                              int ph, const uint8_t* alpha, uint32_t flags);

KIVO_CONV_DECLARE(kivo32)
KIVO_CONV_DECLARE(kivo32r)
KIVO_CONV_DECLARE(kivo32a)
KIVO_CONV_DECLARE(kivo32ra)
KIVO_CONV_DECLARE(kivo24)
KIVO_CONV_DECLARE(kivo24r)
KIVO_CONV_DECLARE(kivo16)
KIVO_CONV_DECLARE(kivo4444)
KIVO_CONV_DECLARE(kivo5551)
KIVO_CONV_DECLARE(kivoyuy2)
KIVO_CONV_DECLARE(kivouyvy)

// The family that serves a SurfaceFormat code (1-14) for a video with or
// without an alpha plane; null for 0, 15 (the YV12 copier) and above.
const ConverterFamily* conv_family_for(uint32_t format, int has_alpha);

// Copies the rectangle of the planes into a YV12 surface: Y, then V at
// dst + pitch * dst_height with half the pitch, then U (half pitch, half
// height). Starts are rounded up to even and sizes down to even; rows past
// dst_height are not written; pitch must be positive. Chroma planes are
// taken in the other order with COPY_SWAP_CHROMA, filled with 128 with
// COPY_GRAY.
void conv_yv12_copy(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, int dst_height, const uint8_t* frame, int sx,
                    int sy, int w, int h, int plane_width, int plane_height, uint32_t flags);

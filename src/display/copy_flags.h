// Destination pixel formats and the copy flags word given to copy_to_buffer
// and the converter entries.
#pragma once
#include <cstdint>

// The low four bits of the copy flags.
typedef uint32_t SurfaceFormat;
constexpr uint32_t SURFACE_NONE = 0;
constexpr uint32_t SURFACE_24 = 1;    // bytes B, G, R
constexpr uint32_t SURFACE_24R = 2;   // bytes R, G, B
constexpr uint32_t SURFACE_32 = 3;    // 0x00RRGGBB
constexpr uint32_t SURFACE_32R = 4;   // 0x00BBGGRR
constexpr uint32_t SURFACE_32A = 5;   // 0xAARRGGBB (plain 32 without an alpha plane)
constexpr uint32_t SURFACE_32RA = 6;  // 0xAABBGGRR
constexpr uint32_t SURFACE_4444 = 7;  // A4 R4 G4 B4
constexpr uint32_t SURFACE_5551 = 8;  // A1 R5 G5 B5
constexpr uint32_t SURFACE_555 = 9;
constexpr uint32_t SURFACE_565 = 10;
constexpr uint32_t SURFACE_655 = 11;  // R6 at bit 10, G5 at bit 5, B5
constexpr uint32_t SURFACE_664 = 12;  // R6 at bit 10, G6 at bit 4, B4
constexpr uint32_t SURFACE_YUY2 = 13; // bytes Y0 U Y1 V
constexpr uint32_t SURFACE_UYVY = 14; // bytes U Y0 V Y1
constexpr uint32_t SURFACE_YV12 = 15; // planar 4:2:0: Y, then V, then U

constexpr uint32_t COPY_FORMAT_MASK = 0xF;
constexpr uint32_t COPY_SHOW_ALPHA = 0x800;     // the alpha plane is shown as the picture
constexpr uint32_t COPY_SWAP_CHROMA = 0x10000;  // the chroma planes exchange roles (and red with blue)
constexpr uint32_t COPY_GRAY = 0x20000;         // luma only
constexpr uint32_t COPY_NO_SKIP = 0x80000;      // never skip a late copy
constexpr uint32_t COPY_NO_YIELD = 0x8000000;   // (stream flags) = OPEN_NO_THREAD: stream_top_up does not yield
constexpr uint32_t COPY_MODE_MASK = 0x70000000; // scaling mode, below
constexpr uint32_t COPY_MODE_SHIFT = 28;
constexpr uint32_t COPY_FULL = 0x80000000;      // ignore the dirty map
constexpr uint32_t COPY_STREAM_MASK = 0x70030000; // the stream flags that reach every copy

// Scaling modes (bits 28-30).
enum : int {
    COPY_MODE_NORMAL = 0,
    COPY_MODE_DOUBLE_HEIGHT = 1,
    COPY_MODE_INTERLACE = 2,
    COPY_MODE_DOUBLE_WIDTH = 3,
    COPY_MODE_DOUBLE_BOTH = 4,
    COPY_MODE_DOUBLE_WIDTH_INTERLACE = 5,
    COPY_MODE_INTERLACE_1X = 6,
    COPY_MODE_NONE = 7,
};

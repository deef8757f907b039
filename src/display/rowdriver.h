// Row drivers: walk a rectangle of decoded YUV 4:2:0 planes two rows at a
// time and hand each row pair to the routines of one destination format.
//
// A converter family is a FormatDescriptor: block routines convert the body
// of a row pair in groups of 2^k pixels, pixel handlers convert heads, tails
// and single rows. Every routine pairs source column c with chroma sample
// c / 2 and source row r with chroma row r / 2, reads and advances the
// process-wide RowCursor, and writes only the pixels it converts. The SIMD
// routines write exactly the bytes of the plain ones.
//
// Two choices are timed at run time with the time-stamp counter: where the
// head of a row ends (destination-aligned or chroma-aligned) and how a doubled
// line is made (convert twice, or convert once into scratch rows and copy).
// They change speed only, never the pixels.
//
// All driver state is process-wide and unguarded: one conversion at a time,
// on the player's thread. Callers set up the tables with yuv_tables_init()
// for the destination format first.
#pragma once
#include "base/cpu.h"

#include <cstddef>
#include <cstdint>

struct RowCursor {
    uint8_t* dst_a;         // destination row A
    uint8_t* dst_b;         // row B: the next line, or two lines down when lines are doubled or interlaced
    const uint8_t* y_a;     // luma rows A and B
    const uint8_t* y_b;
    const uint8_t* cb;      // chroma samples shared by rows A and B
    const uint8_t* cr;
    const uint8_t* alpha_a; // alpha rows (null without alpha)
    const uint8_t* alpha_b;
    ptrdiff_t pitch;        // destination pitch: line-doubling handlers also write one pitch below
    uint8_t* base;          // destination base of the current call
    // Null, or one bit per 16 pixels from the cursor's position (bit k % 64
    // of word k / 64): block routines whose slot says so convert only the
    // groups whose bit is set, so a row of marked and unmarked blocks is one
    // call (see ConvBlockSlot).
    const uint64_t* marks;
};

extern RowCursor conv_cursor;

// Moves the cursor past n converted pixels of out_bytes each and `chroma`
// chroma samples.
inline void conv_cursor_step(RowCursor* c, int n, int out_bytes, int chroma)
{
    c->dst_a += ptrdiff_t(n) * out_bytes;
    c->dst_b += ptrdiff_t(n) * out_bytes;
    c->y_a += n;
    c->y_b += n;
    c->alpha_a += n;
    c->alpha_b += n;
    c->cr += chroma;
    c->cb += chroma;
}

// Converts count pixels (a multiple of 2^k) of rows A and B.
typedef void (*ConvBlockFn)(RowCursor* cur, int count);
// Converts count pixels of row A (one-row handlers) or rows A and B, starting
// at source column x (only its parity matters).
typedef void (*ConvPixelFn)(RowCursor* cur, int x, int count);

struct ConvBlockSlot {
    int shift; // k: the routine takes runs of multiples of 2^k pixels
    ConvBlockFn fn;
    int marks; // 1: the routine honours RowCursor::marks (it must then start at a block's first pixel)
};

// Block slots, plain (0-5) then SIMD (6-11) in the same order.
enum : int {
    CONV_BLOCK_EVEN = 0,
    CONV_BLOCK_ODD = 1,
    CONV_BLOCK_GRAY = 2,
    CONV_BLOCK_X2_EVEN = 3,
    CONV_BLOCK_X2_ODD = 4,
    CONV_BLOCK_X2_GRAY = 5,
    CONV_BLOCK_SIMD = 6,
};

// Handler pairs (one-row at 2n, two-row at 2n + 1).
enum : int {
    CONV_PIX_COLOUR = 0,
    CONV_PIX_GRAY = 2,
    CONV_PIX_X2 = 4,
    CONV_PIX_X2_GRAY = 6,
    CONV_PIX_LD = 8,
    CONV_PIX_LD_GRAY = 10,
    CONV_PIX_X2_LD = 12,
    CONV_PIX_X2_LD_GRAY = 14,
};

struct FormatDescriptor {
    int bytes_per_pixel;
    ConvBlockSlot blocks[12];
    // Adaptive words, zero at start: 0-7 line-doubling vote (path, gray,
    // mode 1 or 4), 8-15 head-choice vote (path, gray, normal or doubled width).
    uint32_t votes[16];
    ConvPixelFn handlers[16];
    const char* name;
    int pairs_only; // packed 4:2:2: pixels go out in whole pairs
    // The SIMD block routines of each level (CPU_SIMD_SSE2 and up; a null
    // routine: none at that level) in the order of slots 6-11.
    // conv_dispatch_simd fills slots 6-11 from them.
    ConvBlockSlot simd_levels[CPU_SIMD_LEVELS][6];
    int simd_filled; // the level slots 6-11 were filled for; -1 not yet
};

// Fills the SIMD block slots (6-11) of a descriptor for the processor's
// level: the plain routines first, then each level's routines in ascending
// order up to cpu_simd_level(). Does nothing when they already match that
// level; the row drivers call it on every conversion on the SIMD path.
void conv_dispatch_simd(FormatDescriptor* desc);

// Converts the rectangle (sx, sy, w, h) of the planes into dst at (dx, dy).
// frame: the Y plane (plane_width bytes a row, plane_height rows) followed by
// two chroma planes of plane_width / 2 x plane_height / 2; alpha: a plane like
// Y, or null. flags: the copy flags (mode, gray, chroma exchange, show alpha).
void conv_rect(FormatDescriptor* desc, uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* frame,
               int sx, int sy, int w, int h, int plane_width, int plane_height, const uint8_t* alpha,
               uint32_t flags);

// As conv_rect, converting only the 16x16 blocks marked non-zero in the dirty
// map (map_pitch bytes a block row) that meet the rectangle.
void conv_rect_dirty(FormatDescriptor* desc, uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* map,
                     int map_pitch, const uint8_t* frame, int sx, int sy, int w, int h, int plane_width,
                     int plane_height, const uint8_t* alpha, uint32_t flags);

// Releases the line-doubling scratch rows (the stream close calls it).
void conv_free_scratch_rows();

// The scratch rows' current size in bytes (two rows), 0 when none.
size_t conv_scratch_size();

// Line-doubling methods of the vote (bit 1 of a decided word).
enum : int {
    CONV_DOUBLE_TWICE = 0,
    CONV_DOUBLE_COPY = 1,
};

// YUV-to-RGB conversion tables shared by every converter family: studio-range
// BT.601 scaled to 0..255, integer only, clamping built into the tables.
// Process-wide and unguarded: built and changed only on the player's thread,
// never while a conversion runs.
#pragma once
#include <cstdint>

constexpr int YUV_CLAMP_LOW = 384;
constexpr int YUV_CLAMP_SIZE = 1024;

struct YuvTables {
    int32_t yscale[256];    // ((clamp(j - 16, 0, 219) * 38154) >> 15): 0..254
    int32_t yscale4[256];   // yscale * 4
    int32_t cr_to_g[256];
    int32_t cb_to_g[256];
    int32_t cr_to_r[256];
    int32_t cb_to_b[256];
    // The same values as two 16-bit lanes ((v & 0xFFFF) * 0x10001).
    uint32_t packed_cr_to_g[256];
    uint32_t packed_cb_to_g[256];
    uint32_t packed_cr_to_r[256];
    uint32_t packed_cb_to_b[256];
    // The clamp tables reach further than the sums' nominal -256..511: luma 0
    // or 1 with Cb 0 gives -258 and -257 in the blue channel.
    int32_t clamp8_store[YUV_CLAMP_SIZE]; // indexed -YUV_CLAMP_LOW.. through clamp8
    const int32_t* clamp8;      // clamp8_store + YUV_CLAMP_LOW
    const int32_t* ypointer[256]; // clamp8 + yscale[j]: a channel is ypointer[Y][chroma sum]

    // 16-bit pack tables for the last requested 16-bit layout, each indexed
    // like clamp8 through the pointers below.
    uint32_t pack_store[9][YUV_CLAMP_SIZE];
    const uint32_t* pack_r;   // field(v) for red
    const uint32_t* pack_g;
    const uint32_t* pack_b;
    const uint32_t* pack_r_hi; // field(v) << 16: second pixel of a pair
    const uint32_t* pack_g_hi;
    const uint32_t* pack_b_hi;
    const uint32_t* pack_r_x2; // field(v) * 0x10001: a doubled pixel
    const uint32_t* pack_g_x2;
    const uint32_t* pack_b_x2;
    uint32_t gray16[256];      // the three fields of the gray value
    uint32_t gray16_pair[256]; // gray16 * 0x10001
    uint32_t gray24[256];      // v | v << 8 | v << 16; v reaches 255 (unlike yscale)
    uint32_t alpha4[256];      // (a & 0xF0) << 8
    // Per-layout words for 16-bit SIMD arithmetic, four lanes each.
    uint16_t low_bit_mask[4];
    uint16_t y_multiplier[4];
    uint16_t bias[4];
    // Field widths and shifts of the current layout (all 0 when none).
    int blue_bits, green_bits, green_shift, red_bits, red_shift;
    int format16; // the SurfaceFormat code the 16-bit tables were built for (0: none yet)

    // Chroma terms combined for the SIMD routines, following the current
    // (possibly exchanged) tables: (cr_to_r & 0xFFFF) | cr_to_g << 16 and
    // (cb_to_b & 0xFFFF) | cb_to_g << 16.
    uint32_t cr_terms[256];
    uint32_t cb_terms[256];
    int exchanged; // the chroma tables are in the exchanged arrangement (yuv_tables_exchange)
};

extern YuvTables yuv_tables;

// Builds the format-independent tables on the first call (probing the
// time-stamp counter too), then rebuilds the 16-bit pack tables when format
// (a SurfaceFormat code) differs from the last one. -1 or the last format
// returns at once after the first build. Player thread only.
void yuv_tables_init(int format);

// Puts the chroma tables into the arrangement for the chroma-role exchange
// (swap != 0: Cr to R with Cb to B and Cr to G with Cb to G exchanged) or back
// into the built one. Does nothing when that arrangement is already in force.
// The row drivers call it at the start of every conversion.
void yuv_tables_exchange(int swap);

// Whether the exchanged arrangement is in force.
int yuv_tables_exchanged();

// How many times the 16-bit pack tables were (re)built since start-up;
// lets callers see that asking for the same layout twice costs nothing.
uint32_t yuv_tables_pack_builds();

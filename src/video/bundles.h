// The bundles of a plane: nine value streams refilled at the start of each
// block row and read by the blocks of the row. Internal to the decoder; the
// refill routines are exposed for the plane decoder and its tests.
#pragma once
#include <cstdint>

#include "video/bitreader.h"
#include "video/vdec.h"

// One value stream of a plane. Positions count values (bytes, or 16-bit
// values for the DC kinds). A finished bundle (count 0) is never refilled
// again; taking from an empty bundle yields 0, which only a broken stream does.
struct Bundle {
    uint8_t* bytes;
    uint32_t capacity;
    uint32_t pos;
    uint32_t end;
    uint32_t finished;
    uint32_t count_width;
    uint32_t damage; // values taken from it empty, counts cut to its buffer
    HuffTree tree;

    uint16_t* words() { return reinterpret_cast<uint16_t*>(bytes); }
    unsigned take() { return pos < end ? bytes[pos++] : (damage++, 0u); }
    unsigned take_word() { return pos < end ? words()[pos++] : (damage++, 0u); }
    int take_signed() { return static_cast<int8_t>(take()); }
};

// The colour coder: one high-nibble tree per context (the previous high
// nibble), the low-nibble tree being the colour bundle's own.
struct ColorCoder {
    HuffTree high[16];
    unsigned context;
    bool old_video; // older streams store colours folded around 128
};

// Bits of the count that starts each refill of bundle kind (BUNDLE_*) in a
// plane w pixels wide (w a multiple of 8).
unsigned vdec_count_width(unsigned kind, uint32_t w);

// Sets up the nine bundles of a plane w pixels wide over the buffers, whose
// capacities follow from the luma pitch; every bundle starts empty.
void vdec_bundles_init(Bundle bundles[BUNDLE_KINDS], BundleBuffers* buffers, uint32_t luma_pitch,
                       uint32_t w);

// Each refill does nothing unless every value of the last one was handed out
// (or a count of 0 finished the kind for the plane). A count above the
// buffer's capacity is cut to it.
void vdec_read_types(Bundle& b, BitReader& r);
void vdec_read_colors(Bundle& b, BitReader& r, ColorCoder& coder);
void vdec_read_pattern(Bundle& b, BitReader& r);
void vdec_read_motion(Bundle& b, BitReader& r);
void vdec_read_dc(Bundle& b, BitReader& r, bool is_signed);
void vdec_read_runs(Bundle& b, BitReader& r);

/*
 * Sizes the nine bundle buffers of a plane and refills them from the bit stream. vdec_bundles_init
 * ties each Bundle to its buffer with a value capacity and a count width. Each vdec_read_* starts
 * with refill_start, which reads a new count only once every value of the previous refill was
 * taken, and either finishes the bundle or bounds the count by the capacity. The values then come
 * as symbols from the bundle's tree, or, when a leading bit selects the fill form, as one value
 * written over the whole count.
 */
#include "video/bundles.h"

#include <cstring>

void vdec_bundle_sizes(uint32_t luma_pitch, uint32_t sizes[BUNDLE_KINDS])
{
    // b is the number of 8-pixel blocks across, and most sizes are a per-block count plus 512, the
    // single-byte kinds rounded up to a multiple of 4. For a pitch of 640, b = 80 and the types
    // get (80 + 515) & ~3 = 592.
    uint32_t b = luma_pitch / 8;
    sizes[BUNDLE_BLOCK_TYPES] = (b + 515) & ~3u;
    sizes[BUNDLE_SUB_TYPES] = (luma_pitch / 16 + 515) & ~3u;
    sizes[BUNDLE_COLORS] = 64 * b + 512;
    sizes[BUNDLE_PATTERNS] = 8 * b + 512;
    sizes[BUNDLE_X_MOTION] = (b + 515) & ~3u;
    sizes[BUNDLE_Y_MOTION] = (b + 515) & ~3u;
    // The DC kinds hold 16-bit values, so their byte size is twice a per-block count plus 1024,
    // rounded to 4; vdec_bundles_init halves it back to a value capacity.
    sizes[BUNDLE_INTRA_DC] = (2 * b + 1027) & ~3u;
    sizes[BUNDLE_INTER_DC] = (2 * b + 1027) & ~3u;
    sizes[BUNDLE_RUNS] = 48 * b + 512;
}

namespace {

// Starts a refill; returns the value count, 0 when the bundle finishes or
// still has values.
unsigned refill_start(Bundle& b, BitReader& r)
{
    if (b.finished || b.pos != b.end)
        return 0;
    unsigned n = read_bits(r, b.count_width);
    if (n == 0) {
        b.finished = 1;
        b.pos = b.end = 0;
        return 0;
    }
    // An oversized count is cut rather than rejected, so decoding carries on and the damage
    // counter records it.
    if (n > b.capacity) {
        n = b.capacity;
        b.damage++;
    }
    b.pos = 0;
    b.end = n;
    return n;
}

// Starts a refill of a kind whose fill form is one raw 4-bit value for all;
// returns the count still to decode symbol by symbol.
unsigned refill_start_raw_fill(Bundle& b, BitReader& r)
{
    unsigned n = refill_start(b, r);
    if (n && read_bit(r)) {
        std::memset(b.bytes, static_cast<int>(read_bits(r, 4)), n);
        return 0;
    }
    return n;
}

inline uint8_t decode_color(Bundle& b, BitReader& r, ColorCoder& coder)
{
    unsigned hi = vdec_get_symbol(r, coder.high[coder.context]);
    coder.context = hi;
    unsigned v = hi << 4 | vdec_get_symbol(r, b.tree);
    // Older streams fold values around 128: 5 becomes 133 and 200 becomes 56.
    if (coder.old_video)
        v = v < 128 ? 128 + v : 256 - v;
    return static_cast<uint8_t>(v);
}

} // namespace

unsigned vdec_count_width(unsigned kind, uint32_t w)
{
    static const uint8_t per_block[BUNDLE_KINDS] = {1, 0, 64, 8, 1, 1, 1, 1, 48};
    // k is a row's value count plus 511, and the width is its bit length, capped at 15. For w =
    // 640, block types give 80 + 511 = 591, which is 10 bits, and colours give 5120 + 511 = 5631,
    // which is 13 bits.
    uint32_t k = (kind == BUNDLE_SUB_TYPES ? w / 16 : w / 8 * per_block[kind % BUNDLE_KINDS]) + 511;
    unsigned width = 0;
    while (k >> width)
        width++;
    return width > 15 ? 15 : width;
}

void vdec_bundles_init(Bundle bundles[BUNDLE_KINDS], BundleBuffers* buffers, uint32_t luma_pitch,
                       uint32_t w)
{
    uint32_t sizes[BUNDLE_KINDS];
    vdec_bundle_sizes(luma_pitch, sizes);
    for (unsigned i = 0; i < BUNDLE_KINDS; i++) {
        Bundle& b = bundles[i];
        b.bytes = buffers->buffer[i];
        b.capacity = i == BUNDLE_INTRA_DC || i == BUNDLE_INTER_DC ? sizes[i] / 2 : sizes[i];
        b.pos = b.end = 0;
        b.finished = 0;
        b.damage = 0;
        b.count_width = vdec_count_width(i, w);
    }
}

void vdec_read_types(Bundle& b, BitReader& r)
{
    unsigned n = refill_start_raw_fill(b, r);
    static const uint8_t run_length[4] = {4, 8, 12, 32};
    uint8_t last = 0;
    for (unsigned i = 0; i < n;) {
        unsigned s = vdec_get_symbol(r, b.tree);
        // Symbols 0..11 are literal types. Symbols 12..15 repeat the last literal 4, 8, 12 or 32
        // times, cut to what is left, so a run before any literal repeats 0.
        if (s < 12) {
            last = static_cast<uint8_t>(s);
            b.bytes[i++] = last;
            continue;
        }
        unsigned run = run_length[s - 12];
        if (run > n - i)
            run = n - i;
        std::memset(b.bytes + i, last, run);
        i += run;
    }
}

void vdec_read_colors(Bundle& b, BitReader& r, ColorCoder& coder)
{
    unsigned n = refill_start(b, r);
    if (!n)
        return;
    if (read_bit(r)) {
        std::memset(b.bytes, decode_color(b, r, coder), n);
        return;
    }
    for (unsigned i = 0; i < n; i++)
        b.bytes[i] = decode_color(b, r, coder);
}

void vdec_read_pattern(Bundle& b, BitReader& r)
{
    unsigned n = refill_start(b, r);
    for (unsigned i = 0; i < n; i++) {
        unsigned lo = vdec_get_symbol(r, b.tree);
        b.bytes[i] = static_cast<uint8_t>(vdec_get_symbol(r, b.tree) << 4 | lo);
    }
}

void vdec_read_motion(Bundle& b, BitReader& r)
{
    unsigned n = refill_start(b, r);
    if (!n)
        return;
    // Fill form: one 4-bit magnitude, with a sign bit only when it is non-zero, stored as a
    // two's-complement byte; 3 with its sign bit set becomes 0xFD.
    if (read_bit(r)) {
        unsigned v = read_bits(r, 4);
        if (v && read_bit(r))
            v = 0u - v;
        std::memset(b.bytes, static_cast<int>(v & 0xff), n);
        return;
    }
    for (unsigned i = 0; i < n; i++) {
        unsigned v = vdec_get_symbol(r, b.tree);
        if (v && read_bit(r))
            v = 0u - v;
        b.bytes[i] = static_cast<uint8_t>(v);
    }
}

void vdec_read_runs(Bundle& b, BitReader& r)
{
    unsigned n = refill_start_raw_fill(b, r);
    for (unsigned i = 0; i < n; i++)
        b.bytes[i] = static_cast<uint8_t>(vdec_get_symbol(r, b.tree));
}

void vdec_read_dc(Bundle& b, BitReader& r, bool is_signed)
{
    unsigned n = refill_start(b, r);
    if (!n)
        return;
    uint16_t* v = b.words();
    uint16_t prev;
    // The first value is raw: 10 bits with a sign bit after a non-zero magnitude, or 11 bits
    // unsigned.
    if (is_signed) {
        prev = static_cast<uint16_t>(read_bits(r, 10));
        if (prev && read_bit(r))
            prev = static_cast<uint16_t>(0u - prev);
    } else {
        prev = static_cast<uint16_t>(read_bits(r, 11));
    }
    v[0] = prev;
    // The rest come as deltas in groups of up to 8 that share a 4-bit length, and a length of 0
    // repeats prev for the whole group; sums wrap at 16 bits. For n = 10, one group covers values
    // 1..8 and a last group of one covers value 9.
    for (unsigned i = 1; i < n;) {
        unsigned group = n - i < 8 ? n - i : 8;
        unsigned len = read_bits(r, 4);
        for (unsigned k = 0; k < group; k++, i++) {
            if (len) {
                unsigned d = read_bits(r, len);
                if (d && read_bit(r))
                    d = 0u - d;
                prev = static_cast<uint16_t>(prev + d);
            }
            v[i] = prev;
        }
    }
}

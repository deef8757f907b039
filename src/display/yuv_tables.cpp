/*
 * Builds and keeps the process-wide conversion tables declared in yuv_tables.h. yuv_tables_init
 * builds the format-independent tables once and snapshots the chroma tables into g_image. After
 * that it rebuilds the 16-bit pack tables only when a different layout code is asked for.
 * yuv_tables_exchange rewrites the chroma tables from that snapshot, either as built or with the
 * Cr and Cb roles exchanged, then recomputes the combined SIMD terms, so it depends on the first
 * build having run.
 */
#include "display/yuv_tables.h"

#include "platform/tsc.h"

#include <cstring>

// Static storage starts zeroed, so format16 and exchanged are 0 before any build.
YuvTables yuv_tables;

namespace {

// Set once build_common has run; later calls skip straight to the layout check.
bool g_built;
int g_exchanged;
// Incremented by each build_pack, so a repeated request for the current layout leaves it
// unchanged.
uint32_t g_pack_builds;

// The chroma tables as built, for putting them back after an exchange.
struct ChromaImage {
    int32_t cr_to_g[256], cb_to_g[256], cr_to_r[256], cb_to_b[256];
    uint32_t packed_cr_to_g[256], packed_cb_to_g[256], packed_cr_to_r[256], packed_cb_to_b[256];
} g_image;

struct Layout16 {
    int blue, green, green_shift, red, red_shift;
};

// Field widths and shifts per layout code; for example, 10 puts 5 blue bits at bit 0, 6 green at
// bit 5 and 5 red at bit 11. Unknown codes give all-zero fields, which field() turns into nothing.
Layout16 layout_for(int format)
{
    switch (format) {
    case 7: return {4, 4, 4, 4, 8};
    case 8:
    case 9: return {5, 5, 5, 5, 10};
    case 10: return {5, 6, 5, 5, 11};
    case 11: return {5, 5, 5, 6, 10};
    case 12: return {4, 6, 4, 6, 10};
    default: return {0, 0, 0, 0, 0};
    }
}

// Keeps the top `bits` bits of an 8-bit value and moves them to `shift`: v = 200, bits 5, shift 11
// gives 25 << 11 = 51200; bits 0 gives 0.
uint32_t field(int v, int bits, int shift)
{
    return bits ? uint32_t(v >> (8 - bits)) << shift : 0;
}

void fill_lanes(uint16_t* words, uint16_t value)
{
    for (int i = 0; i < 4; i++)
        words[i] = value;
}

// The low half holds the R or B term as 16-bit two's complement and the high half the G term; this
// must rerun after any change to those four tables.
void update_terms()
{
    YuvTables& t = yuv_tables;
    for (int j = 0; j < 256; j++) {
        t.cr_terms[j] = (uint32_t(t.cr_to_r[j]) & 0xFFFF) | uint32_t(t.cr_to_g[j]) << 16;
        t.cb_terms[j] = (uint32_t(t.cb_to_b[j]) & 0xFFFF) | uint32_t(t.cb_to_g[j]) << 16;
    }
}

// Both 16-bit lanes get v's low 16 bits: -1 gives 0xFFFFFFFF, 3 gives 0x00030003.
uint32_t pack2(int32_t v)
{
    return (uint32_t(v) & 0xFFFF) * 0x10001u;
}

void build_common()
{
    YuvTables& t = yuv_tables;
    for (int j = 0; j < 256; j++) {
        // j = 235 gives y = 219 and (219 * 38154) >> 15 = 254; any j up to 16 gives 0.
        int y = j - 16 < 0 ? 0 : j - 16 > 219 ? 219 : j - 16;
        t.yscale[j] = (y * 38154) >> 15;
        t.yscale4[j] = t.yscale[j] * 4;
        t.cr_to_g[j] = 26639 * (128 - j) / 32768;
        t.cb_to_g[j] = 12837 * (128 - j) / 32768;
        t.cr_to_r[j] = (52299 * (j - 128) - 1024) / 32768;
        // Division truncates toward zero: j = 0 gives -8460928 / 32768 = -258, j = 255 gives 256.
        t.cb_to_b[j] = 66101 * (j - 128) / 32768;
        t.packed_cr_to_g[j] = pack2(t.cr_to_g[j]);
        t.packed_cb_to_g[j] = pack2(t.cb_to_g[j]);
        t.packed_cr_to_r[j] = pack2(t.cr_to_r[j]);
        t.packed_cb_to_b[j] = pack2(t.cb_to_b[j]);
        t.gray24[j] = 0;
        // Keeps the top four alpha bits in bits 12-15: 0xAB gives 0xA000.
        t.alpha4[j] = uint32_t(j & 0xF0) << 8;
    }
    // Entry i holds clamp(i - 384), so through clamp8 any sum from -384 to 639 is a valid index.
    for (int i = 0; i < YUV_CLAMP_SIZE; i++) {
        int v = i - YUV_CLAMP_LOW;
        t.clamp8_store[i] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
    t.clamp8 = t.clamp8_store + YUV_CLAMP_LOW;
    for (int j = 0; j < 256; j++) {
        // Folds the luma term into the pointer, so a channel is one lookup, ypointer[Y][chroma
        // sum].
        t.ypointer[j] = t.clamp8 + t.yscale[j];
        // Maps 16..235 linearly onto 0..255: j = 125 gives 109 * 255 / 219 = 126.
        int v = j <= 16 ? 0 : j >= 235 ? 255 : (j - 16) * 255 / 219;
        t.gray24[j] = uint32_t(v) | uint32_t(v) << 8 | uint32_t(v) << 16;
    }
    // Snapshot taken after the chroma tables are built; yuv_tables_exchange restores from it in
    // either direction.
    std::memcpy(g_image.cr_to_g, t.cr_to_g, sizeof t.cr_to_g);
    std::memcpy(g_image.cb_to_g, t.cb_to_g, sizeof t.cb_to_g);
    std::memcpy(g_image.cr_to_r, t.cr_to_r, sizeof t.cr_to_r);
    std::memcpy(g_image.cb_to_b, t.cb_to_b, sizeof t.cb_to_b);
    std::memcpy(g_image.packed_cr_to_g, t.packed_cr_to_g, sizeof t.packed_cr_to_g);
    std::memcpy(g_image.packed_cb_to_g, t.packed_cb_to_g, sizeof t.packed_cb_to_g);
    std::memcpy(g_image.packed_cr_to_r, t.packed_cr_to_r, sizeof t.packed_cr_to_r);
    std::memcpy(g_image.packed_cb_to_b, t.packed_cb_to_b, sizeof t.packed_cb_to_b);
    update_terms();
    // These defaults hold until build_pack replaces them; layout 8's fields give build_pack the
    // same mask, 1 | 1 << 5 | 1 << 10 = 0x0421.
    fill_lanes(t.low_bit_mask, 0x0421);
    fill_lanes(t.y_multiplier, 0x4A85);
    fill_lanes(t.bias, 0x7F00);
    // Offset like clamp8, so the pack tables take the same -384..639 sums.
    t.pack_r = t.pack_store[0] + YUV_CLAMP_LOW;
    t.pack_g = t.pack_store[1] + YUV_CLAMP_LOW;
    t.pack_b = t.pack_store[2] + YUV_CLAMP_LOW;
    t.pack_r_hi = t.pack_store[3] + YUV_CLAMP_LOW;
    t.pack_g_hi = t.pack_store[4] + YUV_CLAMP_LOW;
    t.pack_b_hi = t.pack_store[5] + YUV_CLAMP_LOW;
    t.pack_r_x2 = t.pack_store[6] + YUV_CLAMP_LOW;
    t.pack_g_x2 = t.pack_store[7] + YUV_CLAMP_LOW;
    t.pack_b_x2 = t.pack_store[8] + YUV_CLAMP_LOW;
}

void build_pack(int format)
{
    YuvTables& t = yuv_tables;
    Layout16 l = layout_for(format);
    t.blue_bits = l.blue;
    t.green_bits = l.green;
    t.green_shift = l.green_shift;
    t.red_bits = l.red;
    t.red_shift = l.red_shift;
    // Index 0 is red, 1 green and 2 blue, and the blue field always starts at bit 0; entries are
    // packed from the already-clamped value.
    const int bits[3] = {l.red, l.green, l.blue};
    const int shifts[3] = {l.red_shift, l.green_shift, 0};
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < YUV_CLAMP_SIZE; i++) {
            int v = t.clamp8_store[i];
            uint32_t f = field(v, bits[c], shifts[c]);
            t.pack_store[c][i] = f;
            // Entries 3-5 put the field in a pair's upper pixel, and 6-8 put it in both halves.
            t.pack_store[3 + c][i] = f << 16;
            t.pack_store[6 + c][i] = f * 0x10001u;
        }
    }
    for (int j = 0; j < 256; j++) {
        int v = int(t.gray24[j] & 0xFF);
        t.gray16[j] = field(v, l.red, l.red_shift) | field(v, l.green, l.green_shift) | field(v, l.blue, 0);
        t.gray16_pair[j] = t.gray16[j] * 0x10001u;
    }
    // The words of a layout follow its blue field: in each field the lowest
    // bit at the blue field's precision, Y'' scaled down to the blue width, and the saturation bias that
    // clamps at the blue field's maximum.
    uint16_t low = 0, mult = 0x4A85, bias = 0x7F00;
    if (l.blue) {
        // Layout 10 gives low = 1 | 1 << 6 | 1 << 11, mult = 0x4A85 >> 1 = 0x2542 and bias =
        // 0x7FFF - 31 = 0x7FE0.
        low = uint16_t(1u | 1u << (l.green_shift + l.green - l.blue) | 1u << (l.red_shift + l.red - l.blue));
        mult = uint16_t(0x4A85 >> (8 - l.blue - 2));
        bias = uint16_t(0x7FFF - ((1 << l.blue) - 1));
    }
    fill_lanes(t.low_bit_mask, low);
    fill_lanes(t.y_multiplier, mult);
    fill_lanes(t.bias, bias);
    t.format16 = format;
    g_pack_builds++;
}

} // namespace

void yuv_tables_init(int format)
{
    if (!g_built) {
        cpu_probe_rdtsc();
        build_common();
        g_built = true;
    }
    // Codes other than -1 and the current one that fall outside 7..12 return without touching
    // format16.
    if (format == -1 || format == yuv_tables.format16)
        return;
    if (format >= 7 && format <= 12)
        build_pack(format);
}

void yuv_tables_exchange(int swap)
{
    if (!g_built)
        yuv_tables_init(-1);
    // Any non-zero swap counts as 1, so the comparison with g_exchanged holds.
    swap = swap ? 1 : 0;
    if (swap == g_exchanged)
        return;
    YuvTables& t = yuv_tables;
    const ChromaImage& s = g_image;
    // Copies 256 entries from the snapshot, either the table's own or its partner's, so going back
    // rebuilds from g_image instead of swapping again.
    auto put = [swap](auto* dst, const auto* built, const auto* partner) {
        std::memcpy(dst, swap ? partner : built, 256 * sizeof *dst);
    };
    put(t.cr_to_r, s.cr_to_r, s.cb_to_b);
    put(t.cb_to_b, s.cb_to_b, s.cr_to_r);
    put(t.cr_to_g, s.cr_to_g, s.cb_to_g);
    put(t.cb_to_g, s.cb_to_g, s.cr_to_g);
    put(t.packed_cr_to_r, s.packed_cr_to_r, s.packed_cb_to_b);
    put(t.packed_cb_to_b, s.packed_cb_to_b, s.packed_cr_to_r);
    put(t.packed_cr_to_g, s.packed_cr_to_g, s.packed_cb_to_g);
    put(t.packed_cb_to_g, s.packed_cb_to_g, s.packed_cr_to_g);
    update_terms();
    g_exchanged = swap;
    t.exchanged = swap;
}

int yuv_tables_exchanged()
{
    return g_exchanged;
}

uint32_t yuv_tables_pack_builds()
{
    return g_pack_builds;
}

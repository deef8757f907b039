/*
 * Decodes one plane of a packet in rows of 8x8 blocks. It reads a header of prefix-code trees
 * first, then for each block row refills every bundle from the bit reader, and the row's blocks
 * take their values from those bundles in order. Block types choose between keeping the reference,
 * motion-compensated prediction with an optional residue or transform, and intra forms (run,
 * pattern, fill, raw, DCT), some of them doubled to 16x16. PlaneState carries the reader, the
 * bundles and the damage count through the block helpers, which must consume bits and bundle
 * values in exactly the stream's order. Each decoded block marks its dirty-map byte, and all
 * damage counts end up in the caller's BundleBuffers.
 */
#include "video/plane.h"

#include <cstring>

#include "base/flags.h"
#include "video/bundles.h"
#include "video/coeffs.h"
#include "video/idct.h"
#include "video/tables.h"

namespace {

// State of a single vdec_decode_plane call, passed by reference to every block helper so they
// share one bit position and one set of bundle read positions.
struct PlaneState {
    BitReader r;
    // Indexed by the BUNDLE_ kinds; each bundle is refilled once per block row and read in order
    // by take().
    Bundle b[BUNDLE_KINDS];
    ColorCoder colors;
    const VdecIdct* idct;
    uint32_t damage; // guard events outside the bundles (see BundleBuffers::damage)
};

// Takes n colours; a broken stream that runs short gets zeros.
void take_colors(Bundle& b, uint8_t* dst, unsigned n)
{
    // Copies what is left, at most n: with 10 colours left and n = 64, 10 are copied, 54 bytes
    // become zero and the bundle's damage grows by one.
    unsigned have = b.end - b.pos < n ? b.end - b.pos : n;
    if (have < n)
        b.damage++;
    std::memcpy(dst, b.bytes + b.pos, have);
    std::memset(dst + have, 0, n - have);
    b.pos += have;
}

void decode_run(PlaneState& s, uint8_t block[64])
{
    // Four stream bits pick one of 16 scan orders, so the run fills positions in that order rather
    // than row by row.
    const uint8_t* order = RUN_SCANS[read_bits(s.r, 4)];
    Bundle& colors = s.b[BUNDLE_COLORS];
    Bundle& runs = s.b[BUNDLE_RUNS];
    unsigned i = 0;
    while (i < 63) {
        unsigned fill = read_bit(s.r);
        // Bundle values are run lengths minus one, so a run always covers at least one position.
        unsigned run = runs.take() + 1;
        // Caps the run at the positions still free: at i = 60 a bundle value of 9 gives a run of
        // 10, cut to 4.
        if (run > 64 - i) {
            run = 64 - i; // a broken stream must not run past the block
            s.damage++;
        }
        // A fill run repeats one colour; otherwise each position in the run takes its own colour
        // from the bundle.
        if (fill) {
            uint8_t c = static_cast<uint8_t>(colors.take());
            for (unsigned k = 0; k < run; k++)
                block[order[i + k]] = c;
        } else {
            for (unsigned k = 0; k < run; k++)
                block[order[i + k]] = static_cast<uint8_t>(colors.take());
        }
        i += run;
    }
    // The loop stops once 63 positions are done; if the runs end exactly there, the last position
    // takes one more colour, and if a run already covered it the block is full.
    if (i == 63)
        block[order[63]] = static_cast<uint8_t>(colors.take());
}

// Two-colour block: each of the eight pattern values is one row, and bit k chooses the colour of
// column k, so a row value of 0x05 gives columns 0 and 2 the second colour.
void decode_pattern(PlaneState& s, uint8_t block[64])
{
    uint8_t c[2];
    c[0] = static_cast<uint8_t>(s.b[BUNDLE_COLORS].take());
    c[1] = static_cast<uint8_t>(s.b[BUNDLE_COLORS].take());
    for (unsigned row = 0; row < 8; row++) {
        unsigned p = s.b[BUNDLE_PATTERNS].take();
        for (unsigned k = 0; k < 8; k++)
            block[8 * row + k] = c[p >> k & 1];
    }
}

// An intra block at out: 8x8, or each pixel doubled to 2x2 for scaled blocks.
// Blocks with only a DC (most of the flat ones) need no transform.
void decode_intra(PlaneState& s, uint8_t* out, ptrdiff_t pitch, bool doubled)
{
    alignas(32) int16_t coef[64];
    // The DC comes from the intra DC bundle and the other coefficients from the bit reader; the
    // quantiser index follows them, so this order must match the stream.
    coef[0] = static_cast<int16_t>(s.b[BUNDLE_INTRA_DC].take_word());
    const unsigned planes = vdec_read_dct_coeffs(coef, s.r);
    const int32_t* table = vdec_quant_intra(read_bits(s.r, 4));
    // A zero result from vdec_read_dct_coeffs means only the DC is coded: the area is filled with
    // one value, 16 rows of 16 when doubled.
    if (!planes) {
        const uint8_t v = vdec_idct_dc_value(coef[0], table);
        const int size = doubled ? 16 : 8;
        for (int r = 0; r < size; r++)
            std::memset(out + r * pitch, v, static_cast<size_t>(size));
    } else if (doubled) {
        s.idct->put_doubled(coef, table, out, pitch);
    } else {
        s.idct->put(coef, table, out, pitch);
    }
}

inline void put8x8(uint8_t* out, ptrdiff_t pitch, const uint8_t* block)
{
    for (int y = 0; y < 8; y++)
        std::memcpy(out + y * pitch, block + 8 * y, 8);
}

inline void get8x8(uint8_t* block, const uint8_t* src, ptrdiff_t pitch)
{
    for (int y = 0; y < 8; y++)
        std::memcpy(block + 8 * y, src + y * pitch, 8);
}

// Writes each block pixel as a 2x2 square over a 16x16 area: even rows are built pixel by pixel,
// then each is copied to the row below.
void put_doubled(uint8_t* out, ptrdiff_t pitch, const uint8_t* block)
{
    for (int y = 0; y < 8; y++) {
        uint8_t* row = out + 2 * y * pitch;
        for (int x = 0; x < 8; x++)
            row[2 * x] = row[2 * x + 1] = block[8 * y + x];
        std::memcpy(row + pitch, row, 16);
    }
}

} // namespace

const uint8_t* vdec_decode_plane(const uint8_t* start, const uint8_t* end, uint8_t* out,
                                 const uint8_t* previous, uint32_t w, uint32_t h, ptrdiff_t pitch,
                                 uint8_t* dirty_map, uint32_t map_step, uint32_t map_pitch,
                                 BundleBuffers* bundles, uint32_t stream_flags)
{
    PlaneState s;
    vdec_reader_init(&s.r, start, end);
    s.idct = vdec_idct_select();
    s.colors.context = 0;
    s.colors.old_video = (stream_flags & OPEN_OLD_VIDEO) != 0;
    s.damage = 0;
    // Drops a partial block at the right or bottom edge, so only whole 8x8 blocks are decoded.
    w &= ~7u;
    h &= ~7u;
    vdec_bundles_init(s.b, bundles, map_pitch * 16, w);

    // The trees are read in this fixed order, with the 16 colour high trees between sub types and
    // colours; any other order misreads every later bit.
    vdec_read_tree(s.r, &s.b[BUNDLE_BLOCK_TYPES].tree);
    vdec_read_tree(s.r, &s.b[BUNDLE_SUB_TYPES].tree);
    for (unsigned i = 0; i < 16; i++)
        vdec_read_tree(s.r, &s.colors.high[i]);
    vdec_read_tree(s.r, &s.b[BUNDLE_COLORS].tree);
    vdec_read_tree(s.r, &s.b[BUNDLE_PATTERNS].tree);
    vdec_read_tree(s.r, &s.b[BUNDLE_X_MOTION].tree);
    vdec_read_tree(s.r, &s.b[BUNDLE_Y_MOTION].tree);
    vdec_read_tree(s.r, &s.b[BUNDLE_RUNS].tree);

    Bundle& types = s.b[BUNDLE_BLOCK_TYPES];
    Bundle& colors = s.b[BUNDLE_COLORS];
    uint8_t* map = dirty_map;
    for (uint32_t y = 0; y < h && !vdec_reader_overrun(s.r); y += 8) {
        // All bundles are refilled for this row before any block is decoded, in the stream's
        // bundle order.
        vdec_read_types(types, s.r);
        vdec_read_types(s.b[BUNDLE_SUB_TYPES], s.r);
        vdec_read_colors(s.b[BUNDLE_COLORS], s.r, s.colors);
        vdec_read_pattern(s.b[BUNDLE_PATTERNS], s.r);
        vdec_read_motion(s.b[BUNDLE_X_MOTION], s.r);
        vdec_read_motion(s.b[BUNDLE_Y_MOTION], s.r);
        vdec_read_dc(s.b[BUNDLE_INTRA_DC], s.r, false);
        vdec_read_dc(s.b[BUNDLE_INTER_DC], s.r, true);
        vdec_read_runs(s.b[BUNDLE_RUNS], s.r);
        // A row whose bundle data ran out is left as it was, so the plane stops after the last
        // complete row.
        if (vdec_reader_overrun(s.r))
            break;

        // Scaled blocks cover two block rows: they are decoded on even rows and only accounted for
        // on the odd row below.
        const bool odd_row = (y / 8) & 1;
        uint8_t* out_row = out + static_cast<ptrdiff_t>(y) * pitch;
        const uint8_t* prev_row = previous + static_cast<ptrdiff_t>(y) * pitch;
        // counter advances map_step per 8 pixels, so counter / 2 indexes the map byte: two luma
        // blocks per byte with step 1, one chroma block per byte with step 2.
        uint32_t x = 0, counter = 0;
        while (x < w) {
            uint8_t* o = out_row + x;
            const uint8_t* p = prev_row + x;
            uint8_t block[64];
            unsigned type = types.take();
            if (type == BLOCK_SCALED && (x + 16 > w || (!odd_row && y + 16 > h))) {
                // No room for a 16x16 area: what is left keeps the previous frame.
                unsigned width = x + 16 > w ? 8 : 16;
                // When decoding in place the reference is the output, so there is nothing to copy.
                if (o != p)
                    for (int r = 0; r < 8; r++)
                        std::memcpy(o + r * pitch, p + r * pitch, width);
                x += width;
                counter += width / 8 * map_step;
                continue;
            }
            switch (type) {
            case BLOCK_SKIP:
                if (o != p)
                    for (int r = 0; r < 8; r++)
                        std::memcpy(o + r * pitch, p + r * pitch, 8);
                x += 8;
                counter += map_step;
                continue;
            case BLOCK_SCALED:
                // On an odd row the area was already written by the row above; only the map and
                // the position move on.
                if (!odd_row) {
                    unsigned sub = s.b[BUNDLE_SUB_TYPES].take();
                    bool written = true;
                    switch (sub) {
                    case BLOCK_RUN:
                        decode_run(s, block);
                        break;
                    case BLOCK_INTRA:
                        decode_intra(s, o, pitch, true);
                        // Intra writes the doubled area itself; the other sub types fill block
                        // first and are doubled below.
                        written = false;
                        break;
                    case BLOCK_FILL:
                        std::memset(block, colors.take(), 64);
                        break;
                    case BLOCK_PATTERN:
                        decode_pattern(s, block);
                        break;
                    case BLOCK_RAW:
                        take_colors(colors, block, 64);
                        break;
                    default:
                        written = false;
                        break;
                    }
                    if (written)
                        put_doubled(o, pitch, block);
                }
                // A 16x16 area spans two counter steps, so both map bytes it may touch are marked.
                map[counter / 2] = 1;
                map[(counter + map_step) / 2] = 1;
                x += 16;
                counter += 2 * map_step;
                continue;
            case BLOCK_MOTION:
            case BLOCK_RESIDUE:
            case BLOCK_INTER: {
                int sx = static_cast<int>(x) + s.b[BUNDLE_X_MOTION].take_signed();
                int sy = static_cast<int>(y) + s.b[BUNDLE_Y_MOTION].take_signed();
                // Sources stay inside the reference's decoded area.
                const int inside_x = sx < 0 ? 0 : sx > static_cast<int>(w) - 8 ? static_cast<int>(w) - 8 : sx;
                const int inside_y = sy < 0 ? 0 : sy > static_cast<int>(h) - 8 ? static_cast<int>(h) - 8 : sy;
                // Each clamped axis counts as one damage: at x = 88 in a 96-wide plane, an offset
                // of +10 gives sx = 98, clamped to 88.
                s.damage += (inside_x != sx) + (inside_y != sy);
                sx = inside_x;
                sy = inside_y;
                // The prediction is copied into block first, so out may overlap the source when
                // both are the same plane.
                get8x8(block, previous + static_cast<ptrdiff_t>(sy) * pitch + sx, pitch);
                if (type == BLOCK_MOTION) {
                    put8x8(o, pitch, block);
                } else if (type == BLOCK_RESIDUE) {
                    unsigned limit = read_bits(s.r, 7);
                    vdec_residue_add(s.r, limit, o, pitch, block);
                } else {
                    alignas(32) int16_t coef[64];
                    coef[0] = static_cast<int16_t>(s.b[BUNDLE_INTER_DC].take_word());
                    const unsigned planes = vdec_read_dct_coeffs(coef, s.r);
                    const int32_t* table = vdec_quant_inter(read_bits(s.r, 4));
                    // With more than a DC term the transform adds the residue to the prediction;
                    // otherwise one value is added to every predicted byte, kept to 8 bits.
                    if (planes) {
                        s.idct->add(coef, table, o, pitch, block);
                    } else {
                        const uint8_t v = vdec_idct_dc_value(coef[0], table);
                        for (int i = 0; i < 64; i++)
                            block[i] = static_cast<uint8_t>(block[i] + v);
                        put8x8(o, pitch, block);
                    }
                }
                break;
            }
            case BLOCK_RUN:
                decode_run(s, block);
                put8x8(o, pitch, block);
                break;
            case BLOCK_INTRA:
                decode_intra(s, o, pitch, false);
                break;
            case BLOCK_FILL: {
                uint8_t c = static_cast<uint8_t>(colors.take());
                for (int r = 0; r < 8; r++)
                    std::memset(o + r * pitch, c, 8);
                break;
            }
            case BLOCK_PATTERN:
                decode_pattern(s, block);
                put8x8(o, pitch, block);
                break;
            case BLOCK_RAW:
                take_colors(colors, block, 64);
                put8x8(o, pitch, block);
                break;
            default:
                s.damage++; // no such block type
                x += 8;
                counter += map_step;
                continue;
            }
            // Each decoded 8x8 block marks its map byte; skipped blocks and unknown types leave it
            // unmarked.
            map[counter / 2] = 1;
            x += 8;
            counter += map_step;
        }
        // Luma and alpha map rows cover two block rows, so the map advances after odd rows; a
        // chroma block row is 16 luma rows tall and advances it every time.
        if (map_step == 2 || odd_row)
            map += map_pitch;
    }
    // Total damage is the clamps counted here, one for a reader overrun, and each bundle's own
    // count, added to the caller's running total.
    uint32_t damage = s.damage + (vdec_reader_overrun(s.r) ? 1 : 0);
    for (unsigned k = 0; k < BUNDLE_KINDS; k++)
        damage += s.b[k].damage;
    bundles->damage += damage;
    return vdec_reader_next_word(s.r);
}

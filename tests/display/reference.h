// An independent model of the converters for the display tests: every pixel
// computed straight from the conversion formulas, one source pixel at a time,
// with the scaling modes laid out by hand.
#pragma once
#include "display/copy_flags.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace ref {

// A frame block (Y, then the first and second chroma planes) and an optional
// alpha plane, sized exactly so that the sanitizers catch any over-read.
struct Frame {
    // pw and ph are the luma plane's width and height; each chroma plane is (pw/2) x (ph/2), so
    // block holds pw*ph*3/2 bytes, e.g. 32x16 gives 512 + 128 + 128 = 768.
    int pw = 0, ph = 0;
    std::vector<uint8_t> block;
    std::vector<uint8_t> alpha;
    uint8_t* y() { return block.data(); }
    uint8_t* c1() { return block.data() + pw * ph; }
    uint8_t* c2() { return c1() + (pw / 2) * (ph / 2); }
    // An empty alpha vector stands for "no alpha plane"; convert then reads alpha as 0 and the
    // alpha-capable formats write no alpha.
    const uint8_t* alpha_or_null() const { return alpha.empty() ? nullptr : alpha.data(); }
};

// Each byte is the low 8 bits of one mt19937 draw, so a seed always gives the same frame; the
// alpha plane takes the draws after the whole block.
inline Frame random_frame(int pw, int ph, uint32_t seed, bool with_alpha)
{
    Frame f;
    f.pw = pw;
    f.ph = ph;
    f.block.resize(size_t(pw) * ph * 3 / 2);
    std::mt19937 rng(seed);
    for (auto& b : f.block)
        b = uint8_t(rng());
    if (with_alpha) {
        f.alpha.resize(size_t(pw) * ph);
        for (auto& b : f.alpha)
            b = uint8_t(rng());
    }
    return f;
}

// An alpha of -1 (the default) leaves the frame without an alpha plane; 0 to 255 fills one with
// that value.
inline Frame flat_frame(int pw, int ph, uint8_t y, uint8_t first, uint8_t second, int alpha = -1)
{
    Frame f;
    f.pw = pw;
    f.ph = ph;
    f.block.assign(size_t(pw) * ph * 3 / 2, 0);
    std::memset(f.y(), y, size_t(pw) * ph);
    std::memset(f.c1(), first, size_t(pw / 2) * (ph / 2));
    std::memset(f.c2(), second, size_t(pw / 2) * (ph / 2));
    if (alpha >= 0)
        f.alpha.assign(size_t(pw) * ph, uint8_t(alpha));
    return f;
}

inline int clamp255(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

struct Rgb {
    int r, g, b;
};

// Cr and Cb are the first and second chroma planes' samples.
inline Rgb colour(int y, int cr, int cb)
{
    // Y is clamped to 16..235, offset to 0..219 and scaled by 38154/32768; chroma terms divide
    // with truncation toward zero. Example: y=235, cr=cb=128 gives ys=(219*38154)>>15=254 and
    // rt=-1024/32768=0, so the pixel is (254,254,254).
    int yc = y < 16 ? 0 : y > 235 ? 219 : y - 16;
    int ys = (yc * 38154) >> 15;
    int rt = (52299 * (cr - 128) - 1024) / 32768;
    int gt = 26639 * (128 - cr) / 32768 + 12837 * (128 - cb) / 32768;
    int bt = 66101 * (cb - 128) / 32768;
    return {clamp255(ys + rt), clamp255(ys + gt), clamp255(ys + bt)};
}

inline int gray(int y)
{
    // Linear between the clamps, truncating: y=125 gives 109*255/219 = 126.
    return y <= 16 ? 0 : y >= 235 ? 255 : (y - 16) * 255 / 219;
}

inline int bytes_per_pixel(uint32_t format)
{
    // Formats 1-2 are 3 bytes, 3-6 are 4 bytes, and every other code, including the packed 13 and
    // 14, is 2 bytes per pixel.
    if (format == 1 || format == 2)
        return 3;
    if (format >= 3 && format <= 6)
        return 4;
    return 2;
}

// The 16-bit layout of a code: blue bits, green bits and shift, red bits and shift.
inline void layout16(uint32_t format, int& bb, int& gb, int& gs, int& rb, int& rs)
{
    // Blue is always in the low bits; format 7 leaves bits 12-15 free, 8 and 9 leave bit 15 free,
    // and any code not listed takes the 4-6-6 layout.
    switch (format) {
    case 7: bb = 4, gb = 4, gs = 4, rb = 4, rs = 8; break;
    case 8:
    case 9: bb = 5, gb = 5, gs = 5, rb = 5, rs = 10; break;
    case 10: bb = 5, gb = 6, gs = 5, rb = 5, rs = 11; break;
    case 11: bb = 5, gb = 5, gs = 5, rb = 6, rs = 10; break;
    default: bb = 4, gb = 6, gs = 4, rb = 6, rs = 10; break;
    }
}

// Writes one RGB-family pixel.
inline void put_rgb(uint8_t* d, uint32_t format, Rgb c, int a, bool has_alpha)
{
    switch (format) {
    case 1: d[0] = uint8_t(c.b), d[1] = uint8_t(c.g), d[2] = uint8_t(c.r); return;
    case 2: d[0] = uint8_t(c.r), d[1] = uint8_t(c.g), d[2] = uint8_t(c.b); return;
    case 3:
    // Formats 3 and 4 always write 0 in the fourth byte; 5 and 6 write the alpha sample only when
    // the frame has an alpha plane.
    case 5: d[0] = uint8_t(c.b), d[1] = uint8_t(c.g), d[2] = uint8_t(c.r), d[3] = uint8_t(has_alpha && format == 5 ? a : 0); return;
    case 4:
    case 6: d[0] = uint8_t(c.r), d[1] = uint8_t(c.g), d[2] = uint8_t(c.b), d[3] = uint8_t(has_alpha && format == 6 ? a : 0); return;
    default: {
        int bb, gb, gs, rb, rs;
        layout16(format, bb, gb, gs, rb, rs);
        // Each channel keeps its top bits; format 10 with r=g=b=255 gives 31<<11 | 63<<5 | 31 =
        // 0xFFFF.
        uint32_t v = uint32_t(c.r >> (8 - rb)) << rs | uint32_t(c.g >> (8 - gb)) << gs | uint32_t(c.b >> (8 - bb));
        // Format 7 stores alpha's top nibble in bits 12-15, format 8 its top bit in bit 15.
        if (has_alpha && format == 7)
            v |= uint32_t(a & 0xF0) << 8;
        if (has_alpha && format == 8)
            v |= uint32_t(a & 0x80) << 8;
        // Stored low byte first.
        d[0] = uint8_t(v), d[1] = uint8_t(v >> 8);
    }
    }
}

// Converts like conv_rect (format 1-14; the family picked by the alpha plane
// as copy_to_buffer picks it) into dst with the given pitch (positive).
inline void convert(uint8_t* dst, long pitch, int dx, int dy, Frame& f, int sx, int sy, int w, int h, uint32_t flags)
{
    // The format code is the low 4 bits and the scaling mode bits 28-30, the same place the
    // stream's flags keep it.
    uint32_t format = flags & 0xF;
    int mode = int((flags >> 28) & 7);
    bool gray_only = flags & COPY_GRAY;
    bool swap = flags & COPY_SWAP_CHROMA;
    bool has_alpha = !f.alpha.empty();
    const uint8_t* ys = f.y();
    const uint8_t* as = f.alpha_or_null();
    // With an alpha plane, show alpha converts the alpha samples as luma, and the luma samples
    // become the alpha value.
    if (has_alpha && (flags & COPY_SHOW_ALPHA))
        std::swap(ys, as);
    // Modes 3-5 double each column; modes 1 and 4 repeat each row into the next output row; modes
    // 1, 2, 4, 5 and 6 step two output rows per converted row, so modes 2, 5 and 6 leave every
    // second row untouched.
    bool x2 = mode == 3 || mode == 4 || mode == 5;
    bool dup = mode == 1 || mode == 4;
    int lines = (mode == 1 || mode == 2 || mode == 4 || mode == 5 || mode == 6) ? 2 : 1;
    int cw = f.pw / 2;
    int rows = h, first = sy;
    // Mode 6 converts only every second source row: h/2 rows, row j taken from luma row 2j.
    if (mode == 6)
        rows = h / 2, first = sy / 2;
    int bpp = bytes_per_pixel(format);
    for (int i = 0; i < rows; i++) {
        int j = first + i;
        int yrow = mode == 6 ? 2 * j : j;
        // The chroma row is half the luma row (j=3 gives 1); in mode 6 it is 2*(j>>1), so j=3
        // gives 2.
        int crow = mode == 6 ? 2 * (j >> 1) : j >> 1;
        std::vector<uint8_t*> outs{dst + (dy * pitch) + (long(i) * lines) * pitch};
        if (dup)
            outs.push_back(outs[0] + pitch);
        for (uint8_t* line : outs) {
            // Packed formats put two pixels sharing one chroma pair in 4 bytes, Y U Y V for 13 and
            // U Y V Y for 14; without column doubling source pixels go in pairs and an odd last
            // one is dropped (w=5 writes 4).
            if (format == 13 || format == 14) {
                const uint8_t* yr = ys + long(yrow) * f.pw;
                // For the packed formats the swap exchanges the planes read as Cb and Cr.
                const uint8_t* cb_plane = swap ? f.c1() : f.c2();
                const uint8_t* cr_plane = swap ? f.c2() : f.c1();
                int step = x2 ? 1 : 2;
                for (int k = 0; k + (x2 ? 0 : 1) < w; k += step) {
                    int at = sx + k;
                    // Gray output uses the neutral chroma value 0x80 for both samples.
                    int u = gray_only ? 0x80 : cb_plane[crow * cw + at / 2];
                    int v = gray_only ? 0x80 : cr_plane[crow * cw + at / 2];
                    int y0 = yr[at], y1 = x2 ? yr[at] : yr[at + 1];
                    uint8_t q[4] = {uint8_t(y0), uint8_t(u), uint8_t(y1), uint8_t(v)};
                    if (format == 14)
                        q[0] = uint8_t(u), q[1] = uint8_t(y0), q[2] = uint8_t(v), q[3] = uint8_t(y1);
                    // k counts source pixels, so each 4-byte group lands at 2 bytes per output
                    // pixel: dx+k normally, dx+2k when one source pixel fills a pair.
                    std::memcpy(line + (dx + (x2 ? 2 * k : k)) * 2, q, 4);
                }
                continue;
            }
            for (int k = 0; k < w; k++) {
                int col = sx + k;
                int y = ys[long(yrow) * f.pw + col];
                int a = as ? as[long(yrow) * f.pw + col] : 0;
                Rgb c;
                if (gray_only) {
                    int g = gray(y);
                    c = {g, g, g};
                } else {
                    // The RGB formats swap red and blue after conversion instead of swapping the
                    // planes.
                    c = colour(y, f.c1()[crow * cw + col / 2], f.c2()[crow * cw + col / 2]);
                    if (swap)
                        std::swap(c.r, c.b);
                }
                // Column doubling writes the same pixel to two adjacent output columns.
                for (int rep = 0; rep < (x2 ? 2 : 1); rep++)
                    put_rgb(line + (dx + (x2 ? 2 * k + rep : k)) * bpp, format, c, a, has_alpha);
            }
        }
    }
}

} // namespace ref

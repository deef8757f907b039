// Plain C++ routines of the converter families, generated from one pixel
// policy per family. They are the reference the SIMD routines must match.
//
// A pixel policy P provides:
//   BPP                      destination bytes per pixel
//   ALPHA                    whether the alpha rows are written into the pixel
//   put(d, y, rt, gt, bt, a) a colour pixel from luma and the chroma sums
//   gray(d, y, a)            a gray pixel
#pragma once
#include "display/rowdriver.h"
#include "display/yuv_tables.h"

#include <cstring>

namespace conv {

inline void store32(uint8_t* d, uint32_t v)
{
    std::memcpy(d, &v, 4);
}

inline void store16(uint8_t* d, uint32_t v)
{
    uint16_t w = uint16_t(v);
    std::memcpy(d, &w, 2);
}

// 32-bit pixels; RED_FIRST puts red in the low byte.
template <bool RED_FIRST, bool ALPHA_>
struct Px32 {
    static constexpr int BPP = 4;
    static constexpr bool ALPHA = ALPHA_;
    static void put(uint8_t* d, int y, int rt, int gt, int bt, int a)
    {
        const int32_t* p = yuv_tables.ypointer[y];
        uint32_t r = uint32_t(p[rt]), g = uint32_t(p[gt]), b = uint32_t(p[bt]);
        uint32_t v = RED_FIRST ? (r | g << 8 | b << 16) : (b | g << 8 | r << 16);
        store32(d, v | (ALPHA ? uint32_t(a) << 24 : 0));
    }
    static void gray(uint8_t* d, int y, int a)
    {
        store32(d, yuv_tables.gray24[y] | (ALPHA ? uint32_t(a) << 24 : 0));
    }
};

template <bool RED_FIRST>
struct Px24 {
    static constexpr int BPP = 3;
    static constexpr bool ALPHA = false;
    static void put(uint8_t* d, int y, int rt, int gt, int bt, int)
    {
        const int32_t* p = yuv_tables.ypointer[y];
        d[0] = uint8_t(p[RED_FIRST ? rt : bt]);
        d[1] = uint8_t(p[gt]);
        d[2] = uint8_t(p[RED_FIRST ? bt : rt]);
    }
    static void gray(uint8_t* d, int y, int)
    {
        uint8_t v = uint8_t(yuv_tables.gray24[y]);
        d[0] = d[1] = d[2] = v;
    }
};

// 16-bit pixels of the current layout; ALPHA_BITS 4 (4444) or 1 (5551)
// carries the alpha's top bits into the top of the word.
template <int ALPHA_BITS>
struct Px16 {
    static constexpr int BPP = 2;
    static constexpr bool ALPHA = ALPHA_BITS != 0;
    static uint32_t alpha(int a)
    {
        return ALPHA_BITS == 4 ? yuv_tables.alpha4[a] : ALPHA_BITS == 1 ? uint32_t(a & 0x80) << 8 : 0;
    }
    static void put(uint8_t* d, int y, int rt, int gt, int bt, int a)
    {
        const YuvTables& t = yuv_tables;
        int ys = t.yscale[y];
        store16(d, t.pack_r[ys + rt] | t.pack_g[ys + gt] | t.pack_b[ys + bt] | alpha(a));
    }
    static void gray(uint8_t* d, int y, int a)
    {
        store16(d, yuv_tables.gray16[y] | alpha(a));
    }
};

// Converts n pixels from source column x on row A (and row B when TWO):
// X2 writes each pixel twice side by side, LD also one pitch below. Chroma
// sums are looked up once per column pair and shared by both rows.
template <class P, bool GRAY, bool X2, bool LD, bool TWO>
void run(RowCursor* c, int x, int n)
{
    constexpr int OUT = P::BPP * (X2 ? 2 : 1);
    const YuvTables& t = yuv_tables;
    uint8_t* da = c->dst_a;
    uint8_t* db = c->dst_b;
    const uint8_t* ya = c->y_a;
    const uint8_t* yb = c->y_b;
    const uint8_t* aa = c->alpha_a;
    const uint8_t* ab = c->alpha_b;
    const uint8_t* cr = c->cr;
    const uint8_t* cb = c->cb;
    const ptrdiff_t pitch = c->pitch;
    int rt = 0, gt = 0, bt = 0;
    auto one = [&](uint8_t* d, const uint8_t* yr, const uint8_t* ar, int i) {
        int a = P::ALPHA ? ar[i] : 0;
        if (GRAY)
            P::gray(d, yr[i], a);
        else
            P::put(d, yr[i], rt, gt, bt, a);
        if (X2)
            std::memcpy(d + P::BPP, d, P::BPP);
        if (LD)
            std::memcpy(d + pitch, d, OUT);
    };
    auto terms = [&] {
        if (!GRAY) {
            rt = t.cr_to_r[*cr];
            gt = t.cr_to_g[*cr] + t.cb_to_g[*cb];
            bt = t.cb_to_b[*cb];
        }
    };
    int i = 0;
    if ((x & 1) && n > 0) {
        terms();
        one(da, ya, aa, 0);
        if (TWO)
            one(db, yb, ab, 0);
        cr++;
        cb++;
        i = 1;
    }
    for (; i + 1 < n; i += 2) {
        terms();
        one(da + i * OUT, ya, aa, i);
        one(da + (i + 1) * OUT, ya, aa, i + 1);
        if (TWO) {
            one(db + i * OUT, yb, ab, i);
            one(db + (i + 1) * OUT, yb, ab, i + 1);
        }
        cr++;
        cb++;
    }
    if (i < n) {
        terms();
        one(da + i * OUT, ya, aa, i);
        if (TWO)
            one(db + i * OUT, yb, ab, i);
    }
    conv_cursor_step(c, n, OUT, int(cr - c->cr));
}

// Packed 4:2:2 (YUY2 when !UYVY). At 1x the pixels go out in pairs sharing
// the chroma of the pair's first column (a lone last pixel is left alone);
// width-doubled, each pixel becomes a whole pair with its own chroma.
template <bool UYVY, bool GRAY, bool X2, bool LD, bool TWO>
void run422(RowCursor* c, int x, int n)
{
    uint8_t* da = c->dst_a;
    uint8_t* db = c->dst_b;
    const uint8_t* ya = c->y_a;
    const uint8_t* yb = c->y_b;
    const uint8_t* cr = c->cr;
    const uint8_t* cb = c->cb;
    const ptrdiff_t pitch = c->pitch;
    auto put = [&](uint8_t* d, int y0, int y1, int u, int v) {
        uint8_t q[4];
        if (UYVY) {
            q[0] = uint8_t(u), q[1] = uint8_t(y0), q[2] = uint8_t(v), q[3] = uint8_t(y1);
        } else {
            q[0] = uint8_t(y0), q[1] = uint8_t(u), q[2] = uint8_t(y1), q[3] = uint8_t(v);
        }
        std::memcpy(d, q, 4);
        if (LD)
            std::memcpy(d + pitch, q, 4);
    };
    if (!X2) {
        for (int i = 0; i + 1 < n; i += 2) {
            int u = GRAY ? 0x80 : cb[i >> 1];
            int v = GRAY ? 0x80 : cr[i >> 1];
            put(da + 2 * i, ya[i], ya[i + 1], u, v);
            if (TWO)
                put(db + 2 * i, yb[i], yb[i + 1], u, v);
        }
        int advance = ((x + n) >> 1) - (x >> 1);
        cr += advance;
        cb += advance;
    } else {
        for (int i = 0; i < n; i++) {
            int u = GRAY ? 0x80 : *cb;
            int v = GRAY ? 0x80 : *cr;
            put(da + 4 * i, ya[i], ya[i], u, v);
            if (TWO)
                put(db + 4 * i, yb[i], yb[i], u, v);
            if ((x + i) & 1) {
                cr++;
                cb++;
            }
        }
    }
    conv_cursor_step(c, n, X2 ? 4 : 2, int(cr - c->cr));
}

template <class P, bool GRAY, bool X2, int PARITY>
void block(RowCursor* c, int n)
{
    run<P, GRAY, X2, false, true>(c, PARITY, n);
}

template <bool UYVY, bool GRAY, bool X2, int PARITY>
void block422(RowCursor* c, int n)
{
    run422<UYVY, GRAY, X2, false, true>(c, PARITY, n);
}

// The sixteen handlers in descriptor order.
template <class P>
void fill_handlers(FormatDescriptor& d)
{
    ConvPixelFn h[16] = {
        run<P, false, false, false, false>, run<P, false, false, false, true>,
        run<P, true, false, false, false>,  run<P, true, false, false, true>,
        run<P, false, true, false, false>,  run<P, false, true, false, true>,
        run<P, true, true, false, false>,   run<P, true, true, false, true>,
        run<P, false, false, true, false>,  run<P, false, false, true, true>,
        run<P, true, false, true, false>,   run<P, true, false, true, true>,
        run<P, false, true, true, false>,   run<P, false, true, true, true>,
        run<P, true, true, true, false>,    run<P, true, true, true, true>,
    };
    std::memcpy(d.handlers, h, sizeof h);
}

template <bool UYVY>
void fill_handlers422(FormatDescriptor& d)
{
    ConvPixelFn h[16] = {
        run422<UYVY, false, false, false, false>, run422<UYVY, false, false, false, true>,
        run422<UYVY, true, false, false, false>,  run422<UYVY, true, false, false, true>,
        run422<UYVY, false, true, false, false>,  run422<UYVY, false, true, false, true>,
        run422<UYVY, true, true, false, false>,   run422<UYVY, true, true, false, true>,
        run422<UYVY, false, false, true, false>,  run422<UYVY, false, false, true, true>,
        run422<UYVY, true, false, true, false>,   run422<UYVY, true, false, true, true>,
        run422<UYVY, false, true, true, false>,   run422<UYVY, false, true, true, true>,
        run422<UYVY, true, true, true, false>,    run422<UYVY, true, true, true, true>,
    };
    std::memcpy(d.handlers, h, sizeof h);
}

} // namespace conv

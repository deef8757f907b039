// SSE2 block routines of the converter families: eight pixels of each of the
// two rows per step. They compute exactly what the plain routines compute
// (luma clamped to 16..235 like the tables, the same truncations, chroma
// sums from the same tables), so the output never depends on the processor.
// Loads and stores stay inside the run: chroma is fetched sample by sample.
#pragma once
#if !defined(KIVO_NO_SIMD) && (defined(__SSE2__) || defined(__i386__))
#define KIVO_CONV_SSE2 1
#include "display/rowdriver.h"
#include "display/yuv_tables.h"

#include <emmintrin.h>

#include <cstring>

// A 32-bit x86 build keeps the plain paths free of SSE2 (they must run on
// every processor) and compiles only the routines below for it; the
// processor check picks them at run time.
#if !defined(__SSE2__)
#define KIVO_CONV_SSE2_TARGET 1
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

namespace conv {

inline __m128i load8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

inline void store16b(uint8_t* d, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
}

// 2 * (clamp(Y, 16, 235) - 16) in 16-bit lanes; the high product with 38154
// gives the colour luma scale, with 38155 the gray value (both exact for
// every input, checked by the tests against the tables).
inline __m128i luma2(const uint8_t* y)
{
    __m128i v = _mm_min_epu8(_mm_max_epu8(load8(y), _mm_set1_epi8(16)), _mm_set1_epi8(char(235)));
    v = _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(16));
    return _mm_slli_epi16(v, 1);
}

struct Terms {
    __m128i r, g, b; // per-pixel chroma sums, 16-bit lanes
};

// Chroma sums of eight pixels: columns pair up with samples 0,0,1,1,..3,3
// from an even column, 0,1,1,2,2,3,3,4 from an odd one.
template <int PARITY>
inline Terms chroma8(const uint8_t* cr, const uint8_t* cb)
{
    const uint32_t* ct = yuv_tables.cr_terms;
    const uint32_t* bt = yuv_tables.cb_terms;
    __m128i c = _mm_set_epi32(int(ct[cr[3]]), int(ct[cr[2]]), int(ct[cr[1]]), int(ct[cr[0]]));
    __m128i b = _mm_set_epi32(int(bt[cb[3]]), int(bt[cb[2]]), int(bt[cb[1]]), int(bt[cb[0]]));
    __m128i lo = _mm_set1_epi32(0xFFFF);
    __m128i s = _mm_add_epi16(c, b);
    Terms t;
    t.r = _mm_or_si128(_mm_slli_epi32(c, 16), _mm_and_si128(c, lo));
    t.b = _mm_or_si128(_mm_slli_epi32(b, 16), _mm_and_si128(b, lo));
    t.g = _mm_or_si128(_mm_srli_epi32(s, 16), _mm_andnot_si128(lo, s));
    if (PARITY) {
        uint32_t c4 = ct[cr[4]], b4 = bt[cb[4]];
        t.r = _mm_insert_epi16(_mm_srli_si128(t.r, 2), int(c4 & 0xFFFF), 7);
        t.b = _mm_insert_epi16(_mm_srli_si128(t.b, 2), int(b4 & 0xFFFF), 7);
        t.g = _mm_insert_epi16(_mm_srli_si128(t.g, 2), int(((c4 >> 16) + (b4 >> 16)) & 0xFFFF), 7);
    }
    return t;
}

// Eight clamped channel bytes in the low half of each vector.
struct Rgb8 {
    __m128i r, g, b, a;
};

template <bool GRAY>
inline Rgb8 pixels8(const uint8_t* y, const uint8_t* alpha, const Terms& t, bool with_alpha)
{
    __m128i zero = _mm_setzero_si128();
    __m128i l = luma2(y);
    Rgb8 p;
    if (GRAY) {
        __m128i v = _mm_packus_epi16(_mm_mulhi_epu16(l, _mm_set1_epi16(short(38155))), zero);
        p.r = p.g = p.b = v;
    } else {
        __m128i ys = _mm_mulhi_epu16(l, _mm_set1_epi16(short(38154)));
        p.r = _mm_packus_epi16(_mm_add_epi16(ys, t.r), zero);
        p.g = _mm_packus_epi16(_mm_add_epi16(ys, t.g), zero);
        p.b = _mm_packus_epi16(_mm_add_epi16(ys, t.b), zero);
    }
    p.a = with_alpha ? load8(alpha) : zero;
    return p;
}

// Eight pixels as two vectors of 32-bit words, blue (or red) in the low byte
// and a in the top byte.
template <bool RED_FIRST>
inline void words8(const Rgb8& p, __m128i a, __m128i& q0, __m128i& q1)
{
    __m128i lo = _mm_unpacklo_epi8(RED_FIRST ? p.r : p.b, p.g);
    __m128i hi = _mm_unpacklo_epi8(RED_FIRST ? p.b : p.r, a);
    q0 = _mm_unpacklo_epi16(lo, hi);
    q1 = _mm_unpackhi_epi16(lo, hi);
}

// Stores the eight words with store4 (four pixels of `step` bytes), or each
// word twice when X2 doubles the width.
template <bool X2, class Store4>
inline void store_words(uint8_t* d, __m128i q0, __m128i q1, int step, Store4 store4)
{
    if (X2) {
        store4(d, _mm_unpacklo_epi32(q0, q0));
        store4(d + step, _mm_unpackhi_epi32(q0, q0));
        store4(d + 2 * step, _mm_unpacklo_epi32(q1, q1));
        store4(d + 3 * step, _mm_unpackhi_epi32(q1, q1));
    } else {
        store4(d, q0);
        store4(d + step, q1);
    }
}

// Four 32-bit pixels (top byte 0) to twelve packed bytes.
inline void store12(uint8_t* d, __m128i q)
{
    __m128i low24 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
    __m128i next24 = _mm_set_epi32(0xFFFF, int(0xFF000000), 0xFFFF, int(0xFF000000));
    __m128i six = _mm_or_si128(_mm_and_si128(q, low24), _mm_and_si128(_mm_srli_epi64(q, 8), next24));
    __m128i first = _mm_and_si128(six, _mm_set_epi32(0, 0, 0xFFFF, -1));
    __m128i second = _mm_and_si128(_mm_srli_si128(six, 2), _mm_set_epi32(0, -1, int(0xFFFF0000), 0));
    __m128i all = _mm_or_si128(first, second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), all);
    uint32_t tail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(all, 8)));
    std::memcpy(d + 8, &tail, 4);
}

// Stores for eight pixels (sixteen when X2 doubles them).
template <bool RED_FIRST, bool ALPHA_>
struct St32 {
    static constexpr bool ALPHA = ALPHA_;
    template <bool X2>
    static void store(uint8_t* d, const Rgb8& p)
    {
        __m128i q0, q1;
        words8<RED_FIRST>(p, p.a, q0, q1);
        store_words<X2>(d, q0, q1, 16, store16b);
    }
};

template <bool RED_FIRST>
struct St24 {
    static constexpr bool ALPHA = false;
    template <bool X2>
    static void store(uint8_t* d, const Rgb8& p)
    {
        __m128i q0, q1;
        words8<RED_FIRST>(p, _mm_setzero_si128(), q0, q1);
        store_words<X2>(d, q0, q1, 12, store12);
    }
};

template <int ALPHA_BITS>
struct St16 {
    static constexpr bool ALPHA = ALPHA_BITS != 0;
    template <bool X2>
    static void store(uint8_t* d, const Rgb8& p)
    {
        const YuvTables& t = yuv_tables;
        __m128i zero = _mm_setzero_si128();
        auto field = [&](__m128i v8, int bits, int shift) {
            __m128i v = _mm_unpacklo_epi8(v8, zero);
            v = _mm_srl_epi16(v, _mm_cvtsi32_si128(8 - bits));
            return _mm_sll_epi16(v, _mm_cvtsi32_si128(shift));
        };
        __m128i v = _mm_or_si128(field(p.r, t.red_bits, t.red_shift), field(p.g, t.green_bits, t.green_shift));
        v = _mm_or_si128(v, field(p.b, t.blue_bits, 0));
        if (ALPHA_BITS) {
            __m128i a = _mm_unpacklo_epi8(p.a, zero);
            a = _mm_and_si128(a, _mm_set1_epi16(ALPHA_BITS == 4 ? 0xF0 : 0x80));
            v = _mm_or_si128(v, _mm_slli_epi16(a, 8));
        }
        if (X2) {
            store16b(d, _mm_unpacklo_epi16(v, v));
            store16b(d + 16, _mm_unpackhi_epi16(v, v));
        } else {
            store16b(d, v);
        }
    }
};

template <class S, int BPP, bool GRAY, bool X2, int PARITY>
void sse2_block(RowCursor* c, int n)
{
    constexpr int OUT = BPP * (X2 ? 2 : 1);
    uint8_t* da = c->dst_a;
    uint8_t* db = c->dst_b;
    const uint8_t* ya = c->y_a;
    const uint8_t* yb = c->y_b;
    const uint8_t* aa = c->alpha_a;
    const uint8_t* ab = c->alpha_b;
    const uint8_t* cr = c->cr;
    const uint8_t* cb = c->cb;
    Terms t{};
    for (int i = 0; i < n; i += 8) {
        if (!GRAY)
            t = chroma8<PARITY>(cr + i / 2, cb + i / 2);
        S::template store<X2>(da + i * OUT, pixels8<GRAY>(ya + i, aa + i, t, S::ALPHA));
        S::template store<X2>(db + i * OUT, pixels8<GRAY>(yb + i, ab + i, t, S::ALPHA));
    }
    conv_cursor_step(c, n, OUT, n / 2);
}

// Packed 4:2:2, eight pixels of each row per step.
template <bool UYVY, bool GRAY, bool X2, int PARITY>
void sse2_block422(RowCursor* c, int n)
{
    uint8_t* da = c->dst_a;
    uint8_t* db = c->dst_b;
    const uint8_t* ya = c->y_a;
    const uint8_t* yb = c->y_b;
    const uint8_t* cr = c->cr;
    const uint8_t* cb = c->cb;
    constexpr int OUT = X2 ? 4 : 2;
    for (int i = 0; i < n; i += 8) {
        const uint8_t* u = cb + i / 2;
        const uint8_t* v = cr + i / 2;
        __m128i uv;
        if (GRAY) {
            uv = _mm_set1_epi8(char(0x80));
        } else if (!X2) {
            uint32_t u4, v4;
            std::memcpy(&u4, u, 4);
            std::memcpy(&v4, v, 4);
            uv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(u4)), _mm_cvtsi32_si128(int(v4)));
        } else {
            uint32_t u4, v4;
            std::memcpy(&u4, u, 4);
            std::memcpy(&v4, v, 4);
            uv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(u4)), _mm_cvtsi32_si128(int(v4)));
            uv = _mm_unpacklo_epi16(uv, uv);
            if (PARITY)
                uv = _mm_insert_epi16(_mm_srli_si128(uv, 2), u[4] | v[4] << 8, 7);
        }
        const uint8_t* rows[2] = {ya + i, yb + i};
        uint8_t* outs[2] = {da + i * OUT, db + i * OUT};
        for (int r = 0; r < 2; r++) {
            __m128i y = load8(rows[r]);
            if (!X2) {
                store16b(outs[r], UYVY ? _mm_unpacklo_epi8(uv, y) : _mm_unpacklo_epi8(y, uv));
            } else {
                __m128i yy = _mm_unpacklo_epi8(y, y);
                store16b(outs[r], UYVY ? _mm_unpacklo_epi8(uv, yy) : _mm_unpacklo_epi8(yy, uv));
                store16b(outs[r] + 16, UYVY ? _mm_unpackhi_epi8(uv, yy) : _mm_unpackhi_epi8(yy, uv));
            }
        }
    }
    conv_cursor_step(c, n, OUT, n / 2);
}

} // namespace conv

#if defined(KIVO_CONV_SSE2_TARGET)
#pragma GCC pop_options
#endif
#endif

// AVX2 block routines of the converter families: sixteen pixels of each of
// the two rows per step, a last group of eight handed to the SSE2 routine.
// Bytes identical to the plain routines'. A step is one block's width, so
// the routines honour the cursor's dirty marks by skipping steps.
//
// The chroma sums are computed, not looked up: every table entry is
// trunc(c * d / 32768) for a chroma offset d, which is sign(d) times an
// unsigned high product of |d|, exact for all 256 inputs (the tests compare
// every byte with the plain routines). Red's table carries an extra -1024 in
// the numerator; it is taken in before the last five bits are dropped.
//
// Compiled through per-function target attributes, so the rest of the build
// stays baseline x86-64 and the routines only run when the processor has
// AVX2 (the dispatch in the row drivers reads cpu_simd_level()).
#pragma once
#include "display/converters/convert_sse2.h"
#if defined(KIVO_CONV_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KIVO_CONV_AVX2 1
#include <immintrin.h>

#include <utility>

#define KIVO_AVX2 __attribute__((target("avx2")))
// Helpers and steps are forced inline: a step is a few dozen instructions
// whose vectors must stay in registers, and GCC's size limits otherwise
// leave them as calls that pass every vector through memory.
#define KIVO_AVX2_INLINE __attribute__((target("avx2"), always_inline))

namespace conv {

// Sixteen pixels in 16-bit lanes are kept in the order px 0-3, 8-11 | 4-7,
// 12-15: the in-lane unpacks then put out whole pixels in memory order.
struct Lanes16 {
    __m256i r, g, b;
};

KIVO_AVX2_INLINE inline __m256i av_chroma_lanes(const uint8_t* p, __m256i index, bool nine)
{
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    if (nine)
        v = _mm_insert_epi16(v, p[8], 4);
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(v), index);
}

// trunc(c * d / 32768) as sign(d) * floor(c * |d| / 32768), c below 65536.
KIVO_AVX2_INLINE inline __m256i av_term(__m256i d, __m256i abs2, int c)
{
    return _mm256_sign_epi16(_mm256_mulhi_epu16(abs2, _mm256_set1_epi16(short(c))), d);
}

// Per-pixel chroma sums of sixteen pixels (samples 0-7, or 0-8 from an odd
// column), from the first and second chroma planes as the tables read them.
template <int PARITY>
KIVO_AVX2_INLINE inline Lanes16 av_chroma16(const uint8_t* cr, const uint8_t* cb)
{
    // Byte index of each pixel's sample, zero-extended to 16 bits.
    const __m256i index = PARITY ? _mm256_setr_epi8(0, -1, 1, -1, 1, -1, 2, -1, 4, -1, 5, -1, 5, -1, 6, -1, 2, -1,
                                                    3, -1, 3, -1, 4, -1, 6, -1, 7, -1, 7, -1, 8, -1)
                                 : _mm256_setr_epi8(0, -1, 0, -1, 1, -1, 1, -1, 4, -1, 4, -1, 5, -1, 5, -1, 2, -1,
                                                    2, -1, 3, -1, 3, -1, 6, -1, 6, -1, 7, -1, 7, -1);
    const __m256i bias = _mm256_set1_epi16(128);
    __m256i dr = _mm256_sub_epi16(av_chroma_lanes(cr, index, PARITY), bias); // Cr - 128
    __m256i db = _mm256_sub_epi16(av_chroma_lanes(cb, index, PARITY), bias);
    __m256i ar = _mm256_abs_epi16(dr), ab = _mm256_abs_epi16(db);
    __m256i ar2 = _mm256_add_epi16(ar, ar), ab2 = _mm256_add_epi16(ab, ab);
    Lanes16 t;
    // Red: (52299 d - 1024) / 32768; the 1024 moves |n| down for d > 0 and
    // up for d <= 0, one unit after dropping ten bits.
    __m256i hi = _mm256_mulhi_epu16(_mm256_slli_epi16(ar, 6), _mm256_set1_epi16(short(52299)));
    __m256i step = _mm256_or_si256(_mm256_cmpgt_epi16(dr, _mm256_setzero_si256()), _mm256_set1_epi16(1));
    t.r = _mm256_sign_epi16(_mm256_srli_epi16(_mm256_add_epi16(hi, step), 5), dr);
    // Blue: 66101 = 65536 + 565.
    __m256i blue = _mm256_add_epi16(ab2, _mm256_mulhi_epu16(ab2, _mm256_set1_epi16(565)));
    t.b = _mm256_sign_epi16(blue, db);
    // Green: the tables take 128 - j, the opposite sign.
    t.g = _mm256_sub_epi16(_mm256_setzero_si256(), _mm256_add_epi16(av_term(dr, ar2, 26639), av_term(db, ab2, 12837)));
    return t;
}

// 2 * (clamp(Y, 16, 235) - 16) of sixteen pixels in the lane order above.
KIVO_AVX2_INLINE inline __m256i av_luma16(const uint8_t* y)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    v = _mm_min_epu8(_mm_max_epu8(v, _mm_set1_epi8(16)), _mm_set1_epi8(char(235)));
    __m256i w = _mm256_permute4x64_epi64(_mm256_cvtepu8_epi16(v), 0xD8);
    return _mm256_slli_epi16(_mm256_sub_epi16(w, _mm256_set1_epi16(16)), 1);
}

KIVO_AVX2_INLINE inline __m256i av_bytes16(const uint8_t* p)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_permute4x64_epi64(_mm256_cvtepu8_epi16(v), 0xD8);
}

// Channels of sixteen pixels, signed 16-bit (clamped by whoever packs them),
// and the alpha bytes when the store wants them.
struct Px16Lanes {
    __m256i r, g, b, a;
};

template <bool GRAY>
KIVO_AVX2_INLINE inline Px16Lanes av_pixels16(const uint8_t* y, const uint8_t* alpha, const Lanes16& t, bool with_alpha)
{
    __m256i l = av_luma16(y);
    Px16Lanes p;
    if (GRAY) {
        p.r = p.g = p.b = _mm256_mulhi_epu16(l, _mm256_set1_epi16(short(38155)));
    } else {
        __m256i ys = _mm256_mulhi_epu16(l, _mm256_set1_epi16(short(38154)));
        p.r = _mm256_add_epi16(ys, t.r);
        p.g = _mm256_add_epi16(ys, t.g);
        p.b = _mm256_add_epi16(ys, t.b);
    }
    p.a = with_alpha ? av_bytes16(alpha) : _mm256_setzero_si256();
    return p;
}

// Sixteen 32-bit pixels (low byte first: lo, then g, then hi, then a) as two
// vectors in memory order; the packs clamp to 0..255.
KIVO_AVX2_INLINE inline void av_words16(__m256i lo, __m256i g, __m256i hi, __m256i a, __m256i& w0, __m256i& w1)
{
    __m256i x = _mm256_packus_epi16(lo, hi);
    __m256i y = _mm256_packus_epi16(g, a);
    __m256i lg = _mm256_unpacklo_epi8(x, y);
    __m256i ha = _mm256_unpackhi_epi8(x, y);
    w0 = _mm256_unpacklo_epi16(lg, ha);
    w1 = _mm256_unpackhi_epi16(lg, ha);
}

KIVO_AVX2_INLINE inline void av_store32(uint8_t* d, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
}

// Eight 32-bit pixels doubled: sixteen words in memory order.
KIVO_AVX2_INLINE inline void av_double(__m256i w, __m256i& d0, __m256i& d1)
{
    __m256i lo = _mm256_unpacklo_epi32(w, w);
    __m256i hi = _mm256_unpackhi_epi32(w, w);
    d0 = _mm256_permute2x128_si256(lo, hi, 0x20);
    d1 = _mm256_permute2x128_si256(lo, hi, 0x31);
}

template <bool RED_FIRST, bool ALPHA_>
struct Av32 {
    static constexpr bool ALPHA = ALPHA_;
    template <bool X2>
    KIVO_AVX2_INLINE void store(uint8_t* d, const Px16Lanes& p) const
    {
        __m256i w0, w1;
        av_words16(RED_FIRST ? p.r : p.b, p.g, RED_FIRST ? p.b : p.r, p.a, w0, w1);
        if (X2) {
            __m256i d0, d1;
            av_double(w0, d0, d1);
            av_store32(d, d0);
            av_store32(d + 32, d1);
            av_double(w1, d0, d1);
            av_store32(d + 64, d0);
            av_store32(d + 96, d1);
        } else {
            av_store32(d, w0);
            av_store32(d + 32, w1);
        }
    }
};

// Sixteen 32-bit pixels (top byte 0) to 48 packed bytes, written exactly.
KIVO_AVX2_INLINE inline void av_pack24(uint8_t* d, __m256i w0, __m256i w1)
{
    const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m256i a = _mm256_shuffle_epi8(w0, squeeze); // 12 bytes, 4 zero, per lane
    __m256i b = _mm256_shuffle_epi8(w1, squeeze);
    __m256i first = _mm256_or_si256(_mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 3)),
                                    _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(3, 3, 3, 3, 3, 3, 0, 1)));
    __m256i rest = _mm256_permutevar8x32_epi32(b, _mm256_setr_epi32(2, 4, 5, 6, 3, 3, 3, 3));
    av_store32(d, first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm256_castsi256_si128(rest));
}

template <bool RED_FIRST>
struct Av24 {
    static constexpr bool ALPHA = false;
    template <bool X2>
    KIVO_AVX2_INLINE void store(uint8_t* d, const Px16Lanes& p) const
    {
        __m256i w0, w1;
        av_words16(RED_FIRST ? p.r : p.b, p.g, RED_FIRST ? p.b : p.r, _mm256_setzero_si256(), w0, w1);
        if (X2) {
            __m256i d0, d1, d2, d3;
            av_double(w0, d0, d1);
            av_double(w1, d2, d3);
            av_pack24(d, d0, d1);
            av_pack24(d + 48, d2, d3);
        } else {
            av_pack24(d, w0, w1);
        }
    }
};

KIVO_AVX2_INLINE inline __m256i av_clamp255(__m256i v)
{
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The current 16-bit layout, read once per block: field(v) = (v >> (8 - bits))
// << shift keeps a channel's top bits and moves them up (red, green) or down
// (blue, always at shift 0).
template <int ALPHA_BITS>
struct Av16 {
    static constexpr bool ALPHA = ALPHA_BITS != 0;
    __m256i red_keep, green_keep;
    __m128i red_up, green_up, blue_down;
    KIVO_AVX2 Av16()
    {
        const YuvTables& t = yuv_tables;
        red_keep = _mm256_set1_epi16(short(0xFF << (8 - t.red_bits) & 0xFF));
        green_keep = _mm256_set1_epi16(short(0xFF << (8 - t.green_bits) & 0xFF));
        red_up = _mm_cvtsi32_si128(t.red_shift + t.red_bits - 8);
        green_up = _mm_cvtsi32_si128(t.green_shift + t.green_bits - 8);
        blue_down = _mm_cvtsi32_si128(8 - t.blue_bits);
    }
    template <bool X2>
    KIVO_AVX2_INLINE void store(uint8_t* d, const Px16Lanes& p) const
    {
        __m256i r = _mm256_sll_epi16(_mm256_and_si256(av_clamp255(p.r), red_keep), red_up);
        __m256i g = _mm256_sll_epi16(_mm256_and_si256(av_clamp255(p.g), green_keep), green_up);
        __m256i b = _mm256_srl_epi16(av_clamp255(p.b), blue_down);
        __m256i v = _mm256_or_si256(_mm256_or_si256(r, g), b);
        if (ALPHA_BITS) {
            __m256i a = _mm256_and_si256(p.a, _mm256_set1_epi16(ALPHA_BITS == 4 ? 0xF0 : 0x80));
            v = _mm256_or_si256(v, _mm256_slli_epi16(a, 8));
        }
        if (X2) {
            av_store32(d, _mm256_unpacklo_epi16(v, v));
            av_store32(d + 32, _mm256_unpackhi_epi16(v, v));
        } else {
            av_store32(d, _mm256_permute4x64_epi64(v, 0xD8));
        }
    }
};

// Calls step(i) for the first pixel i of each 16-pixel group below `full`
// (a multiple of 16): all of them, or those whose bit in marks is set,
// found by their bits so that scattered marks cost no mispredicted jumps.
template <class Step>
KIVO_AVX2_INLINE inline void av_groups(const uint64_t* marks, int full, const Step& step)
{
    if (!marks) {
        for (int i = 0; i < full; i += 16)
            step(i);
        return;
    }
    for (int w = 0; w * 1024 < full; w++) {
        uint64_t m = marks[w];
        const int left = full - w * 1024;
        if (left < 1024)
            m &= (uint64_t(1) << (left >> 4)) - 1;
        while (m) {
            step(w * 1024 + 16 * __builtin_ctzll(m));
            m &= m - 1;
        }
    }
}

// Whether the group starting at pixel i is to be converted.
inline bool av_marked(const uint64_t* marks, int i)
{
    return !marks || ((marks[i >> 10] >> ((i >> 4) & 63)) & 1);
}

// conv_cursor_step for a block routine (n / 2 chroma samples), inlined here.
KIVO_AVX2_INLINE inline void av_cursor_step(RowCursor* c, int n, int out_bytes)
{
    ptrdiff_t bytes = ptrdiff_t(n) * out_bytes;
    c->dst_a += bytes;
    c->dst_b += bytes;
    c->y_a += n;
    c->y_b += n;
    c->alpha_a += n;
    c->alpha_b += n;
    c->cr += n / 2;
    c->cb += n / 2;
}

template <class S>
struct Avx2Store;
template <bool R, bool A>
struct Avx2Store<St32<R, A>> {
    using type = Av32<R, A>;
};
template <bool R>
struct Avx2Store<St24<R>> {
    using type = Av24<R>;
};
template <int A>
struct Avx2Store<St16<A>> {
    using type = Av16<A>;
};

// One 16-pixel group of both rows.
template <class A, int BPP, bool GRAY, bool X2, int PARITY>
struct Av16Step {
    uint8_t* da;
    uint8_t* db;
    const uint8_t *ya, *yb, *aa, *ab, *cr, *cb;
    bool swap;
    A store;
    KIVO_AVX2_INLINE void operator()(int i) const
    {
        constexpr int OUT = BPP * (X2 ? 2 : 1);
        Lanes16 t{};
        if (!GRAY) {
            t = av_chroma16<PARITY>(cr + i / 2, cb + i / 2);
            if (swap)
                std::swap(t.r, t.b);
        }
        store.template store<X2>(da + i * OUT, av_pixels16<GRAY>(ya + i, aa + i, t, A::ALPHA));
        store.template store<X2>(db + i * OUT, av_pixels16<GRAY>(yb + i, ab + i, t, A::ALPHA));
    }
};

// The exchanged tables (copy flag 0x10000) read the second plane through
// the Cr pointer: the same sums with the planes' roles and red and blue
// exchanged.
template <class A, class S, int BPP, bool GRAY, bool X2, int PARITY>
KIVO_AVX2 void avx2_block(RowCursor* c, int n)
{
    constexpr int OUT = BPP * (X2 ? 2 : 1);
    const bool swap = !GRAY && yuv_tables.exchanged;
    const Av16Step<A, BPP, GRAY, X2, PARITY> step{c->dst_a,   c->dst_b,   c->y_a,
                                                  c->y_b,     c->alpha_a, c->alpha_b,
                                                  swap ? c->cb : c->cr, swap ? c->cr : c->cb, swap, A{}};
    const int full = n & ~15;
    av_groups(c->marks, full, step);
    av_cursor_step(c, full, OUT);
    if (full == n)
        return;
    if (av_marked(c->marks, full))
        sse2_block<S, BPP, GRAY, X2, PARITY>(c, n - full);
    else
        av_cursor_step(c, n - full, OUT);
}

// Packed 4:2:2 at 1x, sixteen pixels of each row per step: each 16-bit word
// is a luma byte and a chroma byte (Cb for even pixels, Cr for odd), luma in
// the low byte for YUY2 and in the high byte for UYVY. Width-doubled blocks
// stay with SSE2.
template <bool UYVY, bool GRAY>
struct Av422Step {
    uint8_t* da;
    uint8_t* db;
    const uint8_t *ya, *yb, *cr, *cb;
    KIVO_AVX2_INLINE void operator()(int i) const
    {
        __m256i uv = _mm256_set1_epi16(0x80);
        if (!GRAY) {
            __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i / 2));
            __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i / 2));
            uv = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u, v));
        }
        if (!UYVY)
            uv = _mm256_slli_epi16(uv, 8);
        const uint8_t* rows[2] = {ya + i, yb + i};
        uint8_t* outs[2] = {da + 2 * i, db + 2 * i};
        for (int r = 0; r < 2; r++) {
            __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r])));
            if (UYVY)
                y = _mm256_slli_epi16(y, 8);
            av_store32(outs[r], _mm256_or_si256(y, uv));
        }
    }
};

template <bool UYVY, bool GRAY>
KIVO_AVX2 void avx2_block422(RowCursor* c, int n)
{
    const Av422Step<UYVY, GRAY> step{c->dst_a, c->dst_b, c->y_a, c->y_b, c->cr, c->cb};
    const int full = n & ~15;
    av_groups(c->marks, full, step);
    av_cursor_step(c, full, 2);
    if (full == n)
        return;
    if (av_marked(c->marks, full))
        sse2_block422<UYVY, GRAY, false, 0>(c, n - full);
    else
        av_cursor_step(c, n - full, 2);
}

} // namespace conv
#endif

// AVX-512 block routines (F, BW, VL and VBMI) of the 32-bit, 24-bit and
// packed 4:2:2 families at 1x: thirty-two pixels of each row per step, two
// blocks' width; with dirty marks a step takes two marked blocks from
// anywhere in the row (z_groups) and stores through masks. A last lone group of sixteen goes to the AVX2 step, a last group
// of eight to the SSE2 routine. Bytes identical to the plain routines'.
//
// The arithmetic is the AVX2 routines' (see convert_avx2.h) on twice the
// lanes; AVX-512 has no sign-copy instruction, so the negation of the
// products where the chroma offset is negative goes through a compare mask.
// Each pixel's chroma sample is picked by one byte permutation (VBMI). The
// permutations are the zero-masking forms with every lane kept: the plain
// forms trip GCC 12's uninitialised-value warning in its own header.
#pragma once
#include "display/converters/convert_avx2.h"
#if defined(KIVO_CONV_AVX2)
#define KIVO_CONV_AVX512 1

#define KIVO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#define KIVO_AVX512_INLINE __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline))

namespace conv {

// Thirty-two pixels in 16-bit lanes are kept so that the in-lane unpacks put
// out whole pixels in memory order: 128-bit lane L holds pixels 4L..4L+3
// and 16+4L..16+4L+3.
constexpr int z_pixel_of_word(int j)
{
    return (j & 7) < 4 ? 4 * (j >> 3) + (j & 7) : 16 + 4 * (j >> 3) + (j & 7) - 4;
}

// Byte indexes for the permutations: each word's chroma sample (from an
// even or odd first column), and the three colour bytes of each 32-bit
// pixel for 24-bit output.
struct ZIndexes {
    alignas(64) uint8_t chroma[2][64];
    alignas(64) uint8_t squeeze[64];
    constexpr ZIndexes() : chroma{}, squeeze{}
    {
        for (int parity = 0; parity < 2; parity++)
            for (int j = 0; j < 32; j++)
                chroma[parity][2 * j] = uint8_t((z_pixel_of_word(j) + parity) / 2);
        for (int k = 0; k < 48; k++)
            squeeze[k] = uint8_t(k / 3 * 4 + k % 3);
    }
};
inline constexpr ZIndexes kZIndexes{};

struct Lanes32 {
    __m512i r, g, b;
};

// v where d >= 0, -v where d < 0.
KIVO_AVX512_INLINE inline __m512i z_sign(__m512i v, __m512i d)
{
    const __m512i zero = _mm512_setzero_si512();
    return _mm512_mask_sub_epi16(v, _mm512_cmplt_epi16_mask(d, zero), zero, v);
}

// Chroma sample bytes of the 32 pixels as zero-extended words: from an even
// column the first sixteen pixels' samples at p, the second sixteen's at q;
// from an odd column seventeen samples at p.
template <int PARITY>
KIVO_AVX512_INLINE inline __m512i z_chroma_words(const uint8_t* p, const uint8_t* q)
{
    __m512i s;
    if (PARITY) {
        s = _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        s = _mm512_inserti32x4(s, _mm_cvtsi32_si128(p[16]), 1);
    } else {
        s = _mm512_zextsi128_si512(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q))));
    }
    const __m512i index = _mm512_load_si512(kZIndexes.chroma[PARITY]);
    return _mm512_maskz_permutexvar_epi8(0x5555555555555555ull, index, s);
}

template <int PARITY>
KIVO_AVX512_INLINE inline Lanes32 z_chroma32(const uint8_t* cr, const uint8_t* cb, int i, int j)
{
    const __m512i bias = _mm512_set1_epi16(128);
    __m512i dr = _mm512_sub_epi16(z_chroma_words<PARITY>(cr + i / 2, cr + j / 2), bias);
    __m512i db = _mm512_sub_epi16(z_chroma_words<PARITY>(cb + i / 2, cb + j / 2), bias);
    __m512i ar = _mm512_abs_epi16(dr), ab = _mm512_abs_epi16(db);
    __m512i ar2 = _mm512_add_epi16(ar, ar), ab2 = _mm512_add_epi16(ab, ab);
    Lanes32 t;
    __m512i hi = _mm512_mulhi_epu16(_mm512_slli_epi16(ar, 6), _mm512_set1_epi16(short(52299)));
    __m512i step = _mm512_mask_mov_epi16(_mm512_set1_epi16(1), _mm512_cmpgt_epi16_mask(dr, _mm512_setzero_si512()),
                                         _mm512_set1_epi16(-1));
    t.r = z_sign(_mm512_srli_epi16(_mm512_add_epi16(hi, step), 5), dr);
    __m512i blue = _mm512_add_epi16(ab2, _mm512_mulhi_epu16(ab2, _mm512_set1_epi16(565)));
    t.b = z_sign(blue, db);
    __m512i gr = z_sign(_mm512_mulhi_epu16(ar2, _mm512_set1_epi16(26639)), dr);
    __m512i gb = z_sign(_mm512_mulhi_epu16(ab2, _mm512_set1_epi16(12837)), db);
    t.g = _mm512_sub_epi16(_mm512_setzero_si512(), _mm512_add_epi16(gr, gb));
    return t;
}

// Thirty-two bytes as words in the lane order above.
KIVO_AVX512_INLINE inline __m512i z_bytes32(__m256i v)
{
    return _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), _mm512_cvtepu8_epi16(v));
}

// Sixteen bytes at p, then sixteen at q.
KIVO_AVX512_INLINE inline __m256i z_load2x16(const uint8_t* p, const uint8_t* q)
{
    if (q == p + 16)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
}

// 2 * (clamp(Y, 16, 235) - 16) of sixteen pixels at p and sixteen at q.
KIVO_AVX512_INLINE inline __m512i z_luma32(const uint8_t* p, const uint8_t* q)
{
    __m256i v = z_load2x16(p, q);
    v = _mm256_min_epu8(_mm256_max_epu8(v, _mm256_set1_epi8(16)), _mm256_set1_epi8(char(235)));
    return _mm512_slli_epi16(_mm512_sub_epi16(z_bytes32(v), _mm512_set1_epi16(16)), 1);
}

struct Px32Lanes {
    __m512i r, g, b, a;
};

template <bool GRAY>
KIVO_AVX512_INLINE inline Px32Lanes z_pixels32(const uint8_t* y, const uint8_t* alpha, int i, int j, const Lanes32& t,
                                               bool with_alpha)
{
    __m512i l = z_luma32(y + i, y + j);
    Px32Lanes p;
    if (GRAY) {
        p.r = p.g = p.b = _mm512_mulhi_epu16(l, _mm512_set1_epi16(short(38155)));
    } else {
        __m512i ys = _mm512_mulhi_epu16(l, _mm512_set1_epi16(short(38154)));
        p.r = _mm512_add_epi16(ys, t.r);
        p.g = _mm512_add_epi16(ys, t.g);
        p.b = _mm512_add_epi16(ys, t.b);
    }
    p.a = with_alpha ? z_bytes32(z_load2x16(alpha + i, alpha + j)) : _mm512_setzero_si512();
    return p;
}

// Thirty-two 32-bit pixels as two vectors in memory order; packs clamp.
KIVO_AVX512_INLINE inline void z_words32(__m512i lo, __m512i g, __m512i hi, __m512i a, __m512i& w0, __m512i& w1)
{
    __m512i x = _mm512_packus_epi16(lo, hi);
    __m512i y = _mm512_packus_epi16(g, a);
    __m512i lg = _mm512_unpacklo_epi8(x, y);
    __m512i ha = _mm512_unpackhi_epi8(x, y);
    w0 = _mm512_unpacklo_epi16(lg, ha);
    w1 = _mm512_unpackhi_epi16(lg, ha);
}

// The first sixteen pixels go to d0 when bit 0 of `two` is set, the second
// sixteen to d1 when bit 1 is.
template <bool RED_FIRST, bool ALPHA_>
struct Z32 {
    static constexpr bool ALPHA = ALPHA_;
    KIVO_AVX512_INLINE void store(uint8_t* d0, uint8_t* d1, const Px32Lanes& p, unsigned two) const
    {
        __m512i w0, w1;
        z_words32(RED_FIRST ? p.r : p.b, p.g, RED_FIRST ? p.b : p.r, p.a, w0, w1);
        _mm512_mask_storeu_epi32(d0, __mmask16(two & 1 ? 0xFFFF : 0), w0);
        _mm512_mask_storeu_epi32(d1, __mmask16(two & 2 ? 0xFFFF : 0), w1);
    }
};

template <bool RED_FIRST>
struct Z24 {
    static constexpr bool ALPHA = false;
    KIVO_AVX512_INLINE void store(uint8_t* d0, uint8_t* d1, const Px32Lanes& p, unsigned two) const
    {
        __m512i w0, w1;
        z_words32(RED_FIRST ? p.r : p.b, p.g, RED_FIRST ? p.b : p.r, _mm512_setzero_si512(), w0, w1);
        const __m512i squeeze = _mm512_load_si512(kZIndexes.squeeze);
        const __mmask64 bytes48 = 0xFFFFFFFFFFFFull;
        _mm512_mask_storeu_epi8(d0, two & 1 ? bytes48 : 0, _mm512_maskz_permutexvar_epi8(~0ull, squeeze, w0));
        _mm512_mask_storeu_epi8(d1, two & 2 ? bytes48 : 0, _mm512_maskz_permutexvar_epi8(~0ull, squeeze, w1));
    }
};

template <class S>
struct Avx512Store {
    using type = void;
};
template <bool R, bool A>
struct Avx512Store<St32<R, A>> {
    using type = Z32<R, A>;
};
template <bool R>
struct Avx512Store<St24<R>> {
    using type = Z24<R>;
};

// Calls step(i, j, two) for the 16-pixel groups below `end` (a multiple of
// 32), two at a time: groups i and j, bit 0 of `two` set when group i is
// to be written and bit 1 when group j is. Without marks every pair of
// neighbours; with marks the marked neighbour pairs, then the lone marked
// groups, paired up across gaps where GATHER (the step reads its two groups
// from anywhere), else each with its neighbour unwritten. Every step is
// then a whole step's work, however the marks are scattered.
template <bool GATHER, class Step>
KIVO_AVX512_INLINE inline void z_groups(const uint64_t* marks, int end, const Step& step)
{
    if (!marks) {
        for (int i = 0; i < end; i += 32)
            step(i, i + 16, 3u);
        return;
    }
    constexpr uint64_t kEven = 0x5555555555555555ull;
    for (int w = 0; w * 1024 < end; w++) {
        const int base = w * 1024;
        uint64_t m = marks[w];
        const int left = end - base;
        if (left < 1024)
            m &= (uint64_t(1) << (left >> 4)) - 1;
        const uint64_t both = m & m >> 1 & kEven;
        for (uint64_t b = both; b; b &= b - 1) {
            const int i = base + 16 * __builtin_ctzll(b);
            step(i, i + 16, 3u);
        }
        uint64_t lone = m & ~(both | both << 1);
        if (!GATHER) {
            for (uint64_t b = (lone | lone >> 1) & kEven; b; b &= b - 1) {
                const int g = __builtin_ctzll(b);
                step(base + 16 * g, base + 16 * g + 16, unsigned(lone >> g) & 3u);
            }
            continue;
        }
        while (lone) {
            const int i = base + 16 * __builtin_ctzll(lone);
            lone &= lone - 1;
            if (!lone) {
                step(i, i, 1u);
                break;
            }
            const int j = base + 16 * __builtin_ctzll(lone);
            lone &= lone - 1;
            step(i, j, 3u);
        }
    }
}

template <class Z, int BPP, bool GRAY, int PARITY>
struct Z32Step {
    uint8_t* da;
    uint8_t* db;
    const uint8_t *ya, *yb, *aa, *ab, *cr, *cb;
    bool swap;
    Z store;
    KIVO_AVX512_INLINE void operator()(int i, int j, unsigned two) const
    {
        Lanes32 t{};
        if (!GRAY) {
            t = z_chroma32<PARITY>(cr, cb, i, j);
            if (swap)
                std::swap(t.r, t.b);
        }
        store.store(da + i * BPP, da + j * BPP, z_pixels32<GRAY>(ya, aa, i, j, t, Z::ALPHA), two);
        store.store(db + i * BPP, db + j * BPP, z_pixels32<GRAY>(yb, ab, i, j, t, Z::ALPHA), two);
    }
};

template <class Z, class A, class S, int BPP, bool GRAY, int PARITY>
KIVO_AVX512 void avx512_block(RowCursor* c, int n)
{
    const bool swap = !GRAY && yuv_tables.exchanged;
    const uint8_t* cr = swap ? c->cb : c->cr;
    const uint8_t* cb = swap ? c->cr : c->cb;
    const Z32Step<Z, BPP, GRAY, PARITY> step{c->dst_a, c->dst_b, c->y_a, c->y_b, c->alpha_a, c->alpha_b,
                                            cr,       cb,       swap,   Z{}};
    const int end = n & ~31, full = n & ~15;
    z_groups<PARITY == 0 || GRAY>(c->marks, end, step);
    if (full > end && av_marked(c->marks, end)) {
        const Av16Step<A, BPP, GRAY, false, PARITY> last{c->dst_a, c->dst_b, c->y_a, c->y_b, c->alpha_a,
                                                         c->alpha_b, cr, cb, swap, A{}};
        last(end);
    }
    av_cursor_step(c, full, BPP);
    if (full == n)
        return;
    if (av_marked(c->marks, full))
        sse2_block<S, BPP, GRAY, false, PARITY>(c, n - full);
    else
        av_cursor_step(c, n - full, BPP);
}

// Packed 4:2:2 at 1x: words of a luma byte and a chroma byte in memory order.
template <bool UYVY, bool GRAY>
struct Z422Step {
    uint8_t* da;
    uint8_t* db;
    const uint8_t *ya, *yb, *cr, *cb;
    KIVO_AVX512_INLINE void operator()(int i, int j, unsigned two) const
    {
        __m512i uv = _mm512_set1_epi16(0x80);
        if (!GRAY) {
            __m128i u = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i / 2)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + j / 2)));
            __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i / 2)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + j / 2)));
            __m256i pairs = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
            uv = _mm512_cvtepu8_epi16(pairs);
        }
        if (!UYVY)
            uv = _mm512_slli_epi16(uv, 8);
        // The second half goes out through a store placed 32 bytes before
        // its place, masked to its half (masked-off bytes are not touched).
        const __mmask32 k0 = two & 1 ? 0xFFFFu : 0u, k1 = two & 2 ? 0xFFFF0000u : 0u;
        const uint8_t* rows[2] = {ya, yb};
        uint8_t* outs[2] = {da, db};
        for (int r = 0; r < 2; r++) {
            __m512i y = _mm512_cvtepu8_epi16(z_load2x16(rows[r] + i, rows[r] + j));
            if (UYVY)
                y = _mm512_slli_epi16(y, 8);
            const __m512i v = _mm512_or_si512(y, uv);
            if (j == i + 16 && two == 3) {
                _mm512_storeu_si512(outs[r] + 2 * i, v);
                continue;
            }
            _mm512_mask_storeu_epi16(outs[r] + 2 * i, k0, v);
            _mm512_mask_storeu_epi16(outs[r] + 2 * j - 32, k1, v);
        }
    }
};

template <bool UYVY, bool GRAY>
KIVO_AVX512 void avx512_block422(RowCursor* c, int n)
{
    const Z422Step<UYVY, GRAY> step{c->dst_a, c->dst_b, c->y_a, c->y_b, c->cr, c->cb};
    const int end = n & ~31, full = n & ~15;
    z_groups<true>(c->marks, end, step);
    if (full > end && av_marked(c->marks, end)) {
        const Av422Step<UYVY, GRAY> last{c->dst_a, c->dst_b, c->y_a, c->y_b, c->cr, c->cb};
        last(end);
    }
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

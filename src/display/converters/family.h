// Builds a converter family's FormatDescriptor from its plain pixel policy
// and its SIMD store, and declares the family's two entries.
#pragma once
#include "display/converters/convert_plain.h"
#include "display/converters/convert_avx512.h"
#include "display/converters.h"

#include <type_traits>

namespace conv {

// Builds a descriptor for a pixel-policy family. The six block slots are ordered 1x even, 1x odd,
// 1x gray, width-doubled even, width-doubled odd and width-doubled gray. The plain and SSE2 slots
// fix `TWO` (both rows) and clear `LD`.
template <class P, class S>
FormatDescriptor make_rgb(const char* name)
{
    // Value-initialised, so any slot or level table that is not filled below stays zeroed,
    // function pointers included.
    FormatDescriptor d{};
    d.name = name;
    d.bytes_per_pixel = P::BPP;
    ConvBlockSlot plain[6] = {
        {2, block<P, false, false, 0>, 0}, {2, block<P, false, false, 1>, 0}, {2, block<P, true, false, 0>, 0},
        {2, block<P, false, true, 0>, 0},  {2, block<P, false, true, 1>, 0},  {2, block<P, true, true, 0>, 0},
    };
    // The SIMD half of `blocks` starts as a copy of the plain slots. The per-level tables below go
    // into `simd_levels`, not into `blocks`.
    for (int i = 0; i < 6; i++)
        d.blocks[i] = d.blocks[CONV_BLOCK_SIMD + i] = plain[i];
    d.simd_filled = -1;
#if defined(KIVO_CONV_SSE2)
    // SSE2 fills all six slots in the plain order. `S` supplies the vector store, and `P::BPP`
    // sets the output stride of each pixel.
    ConvBlockSlot sse2[6] = {
        {3, sse2_block<S, P::BPP, false, false, 0>, 0}, {3, sse2_block<S, P::BPP, false, false, 1>, 0},
        {3, sse2_block<S, P::BPP, true, false, 0>, 0},  {3, sse2_block<S, P::BPP, false, true, 0>, 0},
        {3, sse2_block<S, P::BPP, false, true, 1>, 0},  {3, sse2_block<S, P::BPP, true, true, 0>, 0},
    };
    std::memcpy(d.simd_levels[CPU_SIMD_SSE2], sse2, sizeof sse2);
#endif
#if defined(KIVO_CONV_AVX2)
    using A = typename Avx2Store<S>::type;
    ConvBlockSlot avx2[6] = {
        {3, avx2_block<A, S, P::BPP, false, false, 0>, 1}, {3, avx2_block<A, S, P::BPP, false, false, 1>, 1},
        {3, avx2_block<A, S, P::BPP, true, false, 0>, 1},  {3, avx2_block<A, S, P::BPP, false, true, 0>, 1},
        {3, avx2_block<A, S, P::BPP, false, true, 1>, 1},  {3, avx2_block<A, S, P::BPP, true, true, 0>, 1},
    };
    std::memcpy(d.simd_levels[CPU_SIMD_AVX2], avx2, sizeof avx2);
#endif
#if defined(KIVO_CONV_AVX512)
    // 1x blocks of the 32- and 24-bit families; the others keep AVX2.
    using Z = typename Avx512Store<S>::type;
    // `Avx512Store<S>::type` is void for families without an AVX-512 store, so their AVX-512 table
    // is left all zero. In the table below, slots 3 to 5 (the width-doubled ones) are empty.
    if constexpr (!std::is_void_v<Z>) {
        ConvBlockSlot avx512[6] = {
            {3, avx512_block<Z, A, S, P::BPP, false, 0>, 1}, {3, avx512_block<Z, A, S, P::BPP, false, 1>, 1},
            {3, avx512_block<Z, A, S, P::BPP, true, 0>, 1},  {},
            {},                                              {},
        };
        std::memcpy(d.simd_levels[CPU_SIMD_AVX512], avx512, sizeof avx512);
    }
#endif
    // Handler index = `TWO` + 2·`GRAY` + 4·`X2` + 8·`LD`. For example, 13 is the colour run that
    // doubles the width and the line and writes both rows.
    fill_handlers<P>(d);
    return d;
}

template <bool UYVY>
FormatDescriptor make_422(const char* name)
{
    FormatDescriptor d{};
    d.name = name;
    d.bytes_per_pixel = 2;
    // The plain 1x 4:2:2 routine writes pixels only in pairs and leaves a lone last pixel
    // unwritten, hence this flag.
    d.pairs_only = 1;
    // Same slot order as the RGB families. The width-doubled slots give each pixel a whole
    // four-byte pair with its own chroma.
    ConvBlockSlot plain[6] = {
        {2, block422<UYVY, false, false, 0>, 0}, {2, block422<UYVY, false, false, 1>, 0},
        {2, block422<UYVY, true, false, 0>, 0},  {2, block422<UYVY, false, true, 0>, 0},
        {2, block422<UYVY, false, true, 1>, 0},  {2, block422<UYVY, true, true, 0>, 0},
    };
    for (int i = 0; i < 6; i++)
        d.blocks[i] = d.blocks[CONV_BLOCK_SIMD + i] = plain[i];
    d.simd_filled = -1;
#if defined(KIVO_CONV_SSE2)
    ConvBlockSlot sse2[6] = {
        {3, sse2_block422<UYVY, false, false, 0>, 0}, {3, sse2_block422<UYVY, false, false, 1>, 0},
        {3, sse2_block422<UYVY, true, false, 0>, 0},  {3, sse2_block422<UYVY, false, true, 0>, 0},
        {3, sse2_block422<UYVY, false, true, 1>, 0},  {3, sse2_block422<UYVY, true, true, 0>, 0},
    };
    std::memcpy(d.simd_levels[CPU_SIMD_SSE2], sse2, sizeof sse2);
#endif
#if defined(KIVO_CONV_AVX2)
    // Width-doubled blocks: none at this level (the SSE2 ones stay).
    ConvBlockSlot avx2[6] = {
        {3, avx2_block422<UYVY, false>, 1}, {3, avx2_block422<UYVY, false>, 1}, {3, avx2_block422<UYVY, true>, 1},
        {}, {}, {},
    };
    // Slots 0 and 1 both hold the same `avx2_block422<UYVY, false>`, so this 1x routine serves
    // both column parities. Slot 2 is its gray form.
    std::memcpy(d.simd_levels[CPU_SIMD_AVX2], avx2, sizeof avx2);
#endif
#if defined(KIVO_CONV_AVX512)
    ConvBlockSlot avx512[6] = {
        {3, avx512_block422<UYVY, false>, 1}, {3, avx512_block422<UYVY, false>, 1},
        {3, avx512_block422<UYVY, true>, 1},  {},
        {},                                   {},
    };
    // Only the 1x slots are filled at AVX-512; slots 3 to 5 stay zeroed.
    std::memcpy(d.simd_levels[CPU_SIMD_AVX512], avx512, sizeof avx512);
#endif
    // Same sixteen-entry order as `fill_handlers`, built from the `run422` variants.
    fill_handlers422<UYVY>(d);
    return d;
}

} // namespace conv

// Defines a family's descriptor and its two entries.
#define KIVO_CONV_FAMILY(ident, maker)                                                                      \
    FormatDescriptor conv_##ident##_desc = maker;                                                           \
    void conv_##ident##_rect(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* frame, int sx,   \
                             int sy, int w, int h, int pw, int ph, const uint8_t* alpha, uint32_t flags)    \
    {                                                                                                       \
        conv_rect(&conv_##ident##_desc, dst, dx, dy, pitch, frame, sx, sy, w, h, pw, ph, alpha, flags);     \
    }                                                                                                       \
    void conv_##ident##_dirty(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, const uint8_t* map,            \
                              int map_pitch, const uint8_t* frame, int sx, int sy, int w, int h, int pw,    \
                              int ph, const uint8_t* alpha, uint32_t flags)                                 \
    {                                                                                                       \
        conv_rect_dirty(&conv_##ident##_desc, dst, dx, dy, pitch, map, map_pitch, frame, sx, sy, w, h, pw,  \
                        ph, alpha, flags);                                                                  \
    }

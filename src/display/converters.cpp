/*
 * Picks a pixel converter family for a destination surface format, from a static table of eleven
 * families. The switch maps each SurfaceFormat code, and whether the video carries an alpha plane,
 * to an index into that table. The result is a pointer into static storage, or null when no family
 * fits.
 */
#include "display/converters.h"

#include "display/copy_flags.h"

namespace {

// The entry order must match the index enum below; each entry pairs a family's descriptor with its
// whole-rectangle and dirty-block converters.
const ConverterFamily g_families[] = {
    {"KIVO24", &conv_kivo24_desc, conv_kivo24_rect, conv_kivo24_dirty},
    {"KIVO24R", &conv_kivo24r_desc, conv_kivo24r_rect, conv_kivo24r_dirty},
    {"KIVO32", &conv_kivo32_desc, conv_kivo32_rect, conv_kivo32_dirty},
    {"KIVO32R", &conv_kivo32r_desc, conv_kivo32r_rect, conv_kivo32r_dirty},
    {"KIVO32A", &conv_kivo32a_desc, conv_kivo32a_rect, conv_kivo32a_dirty},
    {"KIVO32RA", &conv_kivo32ra_desc, conv_kivo32ra_rect, conv_kivo32ra_dirty},
    {"KIVO16", &conv_kivo16_desc, conv_kivo16_rect, conv_kivo16_dirty},
    {"KIVO4444", &conv_kivo4444_desc, conv_kivo4444_rect, conv_kivo4444_dirty},
    {"KIVO5551", &conv_kivo5551_desc, conv_kivo5551_rect, conv_kivo5551_dirty},
    {"KIVOYUY2", &conv_kivoyuy2_desc, conv_kivoyuy2_rect, conv_kivoyuy2_dirty},
    {"KIVOUYVY", &conv_kivouyvy_desc, conv_kivouyvy_rect, conv_kivouyvy_dirty},
};

// Indexes into g_families, in the table's order; reordering one without the other returns the
// wrong family.
enum { F24, F24R, F32, F32R, F32A, F32RA, F16, F4444, F5551, FYUY2, FUYVY };

} // namespace

const ConverterFamily* conv_family_for(uint32_t format, int has_alpha)
{
    switch (format) {
    case SURFACE_24: return &g_families[F24];
    case SURFACE_24R: return &g_families[F24R];
    case SURFACE_32: return &g_families[F32];
    case SURFACE_32R: return &g_families[F32R];
    // With no alpha plane, alpha-capable formats fall back to the opaque family of the same
    // layout: 32A to 32, 4444 and 5551 to the 16-bit family.
    case SURFACE_32A: return &g_families[has_alpha ? F32A : F32];
    case SURFACE_32RA: return &g_families[has_alpha ? F32RA : F32R];
    case SURFACE_4444: return &g_families[has_alpha ? F4444 : F16];
    case SURFACE_5551: return &g_families[has_alpha ? F5551 : F16];
    case SURFACE_555:
    case SURFACE_565:
    case SURFACE_655:
    case SURFACE_664: return &g_families[F16];
    case SURFACE_YUY2: return &g_families[FYUY2];
    case SURFACE_UYVY: return &g_families[FUYVY];
    // Any code not listed, YV12 included, yields null, so callers must check the result before
    // using it.
    default: return nullptr;
    }
}

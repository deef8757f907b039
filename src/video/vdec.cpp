/*
 * Splits one frame packet into its planes and decodes each with vdec_decode_plane: an optional
 * alpha plane, then luma, then two chroma planes of half size. The alpha plane, and the luma plane
 * of newer streams, are preceded by a 32-bit little-endian size that counts its own four bytes;
 * otherwise the next plane starts at the word the previous decode returns. Decoded sizes follow
 * the picture size but are capped to the pitch and height of the caller's planes. Size fields that
 * reach past the packet add to bundles->damage.
 */
#include "video/vdec.h"

#include <cstring>

#include "base/cpu.h"
#include "base/flags.h"
#include "video/plane.h"

namespace {

uint32_t round8(uint32_t v)
{
    return (v + 7) & ~7u;
}

uint32_t min32(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Where a size field starting at field leads, kept inside [field, end].
const uint8_t* skip_by(const uint8_t* field, const uint8_t* end)
{
    // The size counts from the field itself: 100 with 300 bytes left ends the plane at field +
    // 100, while a size at or beyond the bytes left gives end.
    uint32_t size = le32(field);
    return size < static_cast<size_t>(end - field) ? field + size : end;
}

} // namespace

void vdec_decode_frame(uint32_t luma_pitch, uint32_t width, uint32_t height,
                       uint8_t* current, const uint8_t* previous,
                       uint8_t* current_alpha, const uint8_t* previous_alpha,
                       uint8_t* dirty_map, uint32_t luma_height,
                       const uint8_t* video_data, size_t video_size, int key_frame,
                       BundleBuffers* bundles, uint32_t stream_flags, uint32_t file_flags)
{
    (void)key_frame; // key frames simply never refer to the previous frame
    // The instruction set is chosen even for packets refused just below.
    cpu_select_mmx(stream_flags);
    if (!current || !dirty_map || !bundles || !video_data)
        return;
    // Without a reference the frame is decoded in place.
    if (!previous)
        previous = current;
    // Pitch and height are taken down to multiples of 16, matching the dirty map's 16x16 areas.
    const uint32_t p = luma_pitch & ~15u;
    const uint32_t hp = luma_height & ~15u;
    // The decoded area, kept inside the planes even if the caller's geometry
    // disagrees with the picture size.
    const uint32_t w8 = min32(round8(width), p), h8 = min32(round8(height), hp);
    // Chroma is half the picture, rounded up: width 90 gives 45, rounded to 48 and capped at p /
    // 2.
    const uint32_t cw8 = min32(round8((width + 1) / 2), p / 2);
    const uint32_t ch8 = min32(round8((height + 1) / 2), hp / 2);
    const uint32_t map_pitch = p / 16;
    const uint8_t* data = video_data;
    const uint8_t* end = video_data + video_size;

    if (file_flags & FILE_ALPHA) {
        if (end - data < 4) {
            bundles->damage++;
            return;
        }
        const uint8_t* alpha_end = skip_by(data, end);
        // A size equal to the bytes left is not damage; only one reaching beyond them is counted.
        bundles->damage += le32(data) > static_cast<size_t>(end - data);
        if ((stream_flags & OPEN_ALPHA) && current_alpha)
            vdec_decode_plane(data + 4, alpha_end, current_alpha,
                              previous_alpha ? previous_alpha : current_alpha, w8, h8, p,
                              dirty_map, 1, map_pitch, bundles, stream_flags);
        // The alpha bytes are stepped over even when the alpha plane is not decoded.
        data = alpha_end;
    }

    const uint8_t* chroma;
    if (!(stream_flags & OPEN_OLD_VIDEO)) {
        if (end - data < 4) {
            bundles->damage++;
            return;
        }
        chroma = skip_by(data, end);
        bundles->damage += le32(data) > static_cast<size_t>(end - data);
        vdec_decode_plane(data + 4, chroma, current, previous, w8, h8, p, dirty_map, 1, map_pitch,
                          bundles, stream_flags);
    } else {
        // Without a luma size field, chroma starts at the word where luma's reader stopped.
        chroma = vdec_decode_plane(data, end, current, previous, w8, h8, p, dirty_map, 1,
                                   map_pitch, bundles, stream_flags);
    }
    if (stream_flags & OPEN_GRAY)
        return;

    const size_t luma_bytes = static_cast<size_t>(p) * hp;
    const size_t chroma_bytes = luma_bytes / 4;
    // The second chroma plane starts where the first one's reader stopped; both mark the map with
    // step 2.
    const uint8_t* second =
        vdec_decode_plane(chroma, end, current + luma_bytes, previous + luma_bytes, cw8, ch8,
                          p / 2, dirty_map, 2, map_pitch, bundles, stream_flags);
    vdec_decode_plane(second, end, current + luma_bytes + chroma_bytes,
                      previous + luma_bytes + chroma_bytes, cw8, ch8, p / 2, dirty_map, 2,
                      map_pitch, bundles, stream_flags);
    // The plane decoder has one integer path and leaves no vector state behind,
    // so nothing needs clearing before the converters run.
}

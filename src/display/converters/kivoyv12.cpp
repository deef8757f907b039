// KIVOYV12: planar 4:2:0 is a plain copy of the planes.
#include "display/converters.h"

#include "display/copy_flags.h"

#include <cstring>

void conv_yv12_copy(uint8_t* dst, int dx, int dy, ptrdiff_t pitch, int dst_height, const uint8_t* frame, int sx,
                    int sy, int w, int h, int plane_width, int plane_height, uint32_t flags)
{
    // A null pointer, a non-positive pitch or a negative coordinate makes the call do nothing.
    if (!dst || !frame || pitch <= 0 || dx < 0 || dy < 0 || sx < 0 || sy < 0)
        return;
    // Chroma samples cover 2x2 pixels, so both rectangles start on even
    // coordinates and span even sizes.
    if ((sx | dx) & 1)
        w--;
    if ((sy | dy) & 1)
        h--;
    // For example, sx 3, dx 4, w 10: w drops to 9, both starts become 4, and w is then rounded
    // down to 8.
    sx = (sx + 1) & ~1;
    dx = (dx + 1) & ~1;
    sy = (sy + 1) & ~1;
    dy = (dy + 1) & ~1;
    w &= ~1;
    h &= ~1;
    // Only the height is clipped to the destination, and it stays even.
    if (dy + h > dst_height)
        h = (dst_height - dy) & ~1;
    if (w <= 0 || h <= 0)
        return;
    const uint8_t* y = frame + ptrdiff_t(sy) * plane_width + sx;
    for (int r = 0; r < h; r++)
        std::memcpy(dst + (dy + r) * pitch + dx, y + ptrdiff_t(r) * plane_width, size_t(w));

    // In the destination, the V plane follows dst_height luma rows and the U plane follows V, both
    // at half pitch.
    ptrdiff_t cpitch = pitch / 2;
    ptrdiff_t src_cpitch = plane_width / 2;
    uint8_t* v_plane = dst + pitch * dst_height;
    uint8_t* u_plane = v_plane + cpitch * (dst_height / 2);
    const uint8_t* first = frame + ptrdiff_t(plane_width) * plane_height;
    const uint8_t* second = first + src_cpitch * (plane_height / 2);
    // The first source chroma plane feeds V unless COPY_SWAP_CHROMA exchanges the two.
    const uint8_t* cr = (flags & COPY_SWAP_CHROMA) ? second : first;
    const uint8_t* cb = (flags & COPY_SWAP_CHROMA) ? first : second;
    for (int r = 0; r < h / 2; r++) {
        uint8_t* v = v_plane + (dy / 2 + r) * cpitch + dx / 2;
        uint8_t* u = u_plane + (dy / 2 + r) * cpitch + dx / 2;
        // 128 is neutral chroma, so the picture shows as gray.
        if (flags & COPY_GRAY) {
            std::memset(v, 128, size_t(w / 2));
            std::memset(u, 128, size_t(w / 2));
        } else {
            std::memcpy(v, cr + (sy / 2 + r) * src_cpitch + sx / 2, size_t(w / 2));
            std::memcpy(u, cb + (sy / 2 + r) * src_cpitch + sx / 2, size_t(w / 2));
        }
    }
}

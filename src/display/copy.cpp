/*
 * Puts the stream's newest decoded frame into a caller's buffer; copy_to_buffer only times
 * copy_now under COST_COPY. copy_now scales the requested rectangle from display pixels to file
 * pixels and clamps it, then may skip a late copy, runs stream_top_up, and hands the frame to
 * either the planar YV12 copy or a converter family's dirty-block or whole-rectangle entry. The
 * stream's input.main_busy is 1 from just after the clamps until each return.
 */
#include "display/copy.h"

#include "base/atomic.h"
#include "base/cost.h"
#include "base/timer.h"
#include "core/stream.h"
#include "display/converters.h"
#include "display/rowdriver.h"
#include "display/yuv_tables.h"

namespace {

// Whether this copy is late enough to be skipped; sets *late when it is late
// at all. Skips at most three copies in a row.
bool skip_late_copy(VideoStream* s, uint32_t flags, bool* late)
{
    *late = false;
    if (s->open_track_count == 0 || s->rate_num == 0 || s->paused)
        return false;
    stream_start_clock(s);
    uint32_t now = timer_ms();
    // Video time in ms of the frames decoded since the clock base, e.g. 50 frames at rate 25/1
    // give 2000; the sound rate_scale is 16.16 fixed point, so 0x10000 leaves it as is.
    uint64_t video = uint64_t(s->frames_decoded - s->clock_base_frame) * 1000u * s->rate_den / s->rate_num;
    uint32_t factor = s->sound_tracks ? s->sound_tracks[0].rate_scale : 0x10000u;
    uint32_t t = uint32_t((video * factor) >> 16);
    // Unsigned, so a clock behind the video gives a value below t only when no wrap happened.
    uint32_t elapsed = now - s->clock_shift - s->clock_start;
    if (elapsed < t) {
        s->keep_dirty = 0;
        return false;
    }
    if (elapsed - t <= s->late_limit_ms) {
        s->late_copies = 0;
        s->keep_dirty = 0;
        return false;
    }
    // The fourth late copy in a row goes through and restarts the count.
    if (++s->late_copies > 3) {
        s->late_copies = 0;
        return false;
    }
    if ((flags | s->flags) & COPY_NO_SKIP) {
        *late = true;
        return false;
    }
    // While copy_skipped stays set, copy_now returns 1 for later calls before converting anything.
    s->copy_skipped = 1;
    s->keep_dirty = 1;
    s->skipped_blits++;
    return true;
}

bool some_block_unchanged(const VideoStream* s)
{
    // A null map counts as every block changed, so the whole rectangle is converted.
    const uint8_t* map = s->dirty_map;
    if (!map)
        return false;
    uint32_t n = 0;
    while (n < s->block_count && map[n])
        n++;
    return n < s->block_count;
}

} // namespace

int copy_bytes_per_pixel(uint32_t format)
{
    switch (format) {
    case SURFACE_24:
    case SURFACE_24R: return 3;
    case SURFACE_32:
    case SURFACE_32R:
    case SURFACE_32A:
    case SURFACE_32RA: return 4;
    case SURFACE_YV12: return 1;
    // Codes 7 to 14 are the 16-bit and packed 4:2:2 layouts; SURFACE_NONE and codes above 15 give
    // 0.
    default: return format >= SURFACE_4444 && format <= SURFACE_UYVY ? 2 : 0;
    }
}

namespace {

int copy_now(VideoStream* s, uint8_t* dst, ptrdiff_t pitch, int dst_height, int dx, int dy, int sx, int sy, int sw,
             int sh, uint32_t flags)
{
    if (!s || !dst)
        return 0;
    // A planar surface has no bottom-up layout: with rows going up there is
    // no place for the chroma planes, so such a copy is refused, not faked.
    if (pitch < 0 && (flags & COPY_FORMAT_MASK) == SURFACE_YV12)
        return COPY_REFUSED;
    if (s->width == 0 || s->height == 0)
        return int(s->copy_skipped);
    uint64_t fw = s->file_width, fh = s->file_height;
    // For example, sx 100 with width 640 and file_width 320 gives x 50; a negative input cast to
    // uint32_t becomes huge and is clamped to fw, which leaves w at 0.
    uint64_t x = uint64_t(uint32_t(sx)) * fw / s->width;
    uint64_t w = uint64_t(uint32_t(sw)) * fw / s->width;
    uint64_t y = uint64_t(uint32_t(sy)) * fh / s->height;
    uint64_t h = uint64_t(uint32_t(sh)) * fh / s->height;
    if (x > fw)
        x = fw;
    if (y > fh)
        y = fh;
    if (w > fw - x)
        w = fw - x;
    if (h > fh - y)
        h = fh - y;
    if (w == 0 || h == 0 || s->copy_skipped)
        return int(s->copy_skipped);

    flags |= s->flags & COPY_STREAM_MASK;
    atomic_store_u32(&s->input.main_busy, 1); // the input worker reads it
    // The alpha buffer is picked with the same parity as the frame planes.
    const uint8_t* alpha = s->alpha_planes[0] ? s->alpha_planes[s->current_buffer & 1] : nullptr;
    if (!alpha)
        flags &= ~uint32_t(COPY_SHOW_ALPHA);
    uint32_t format = flags & COPY_FORMAT_MASK;
    yuv_tables_init(int(format));

    if (pitch < 0) {
        // Moves dst to row dst_height - dy - 1, e.g. row 469 for 480 rows and dy 10, so that
        // stepping by the negative pitch walks upward.
        dst += ptrdiff_t(dst_height - dy - 1) * -pitch;
        dy = 0;
    }

    bool late = false;
    if (skip_late_copy(s, flags, &late)) {
        atomic_store_u32(&s->input.main_busy, 0);
        return 1;
    }

    stream_top_up(s);

    s->last_copy_flags = flags;
    const uint8_t* frame = s->planes[s->current_buffer & 1];
    int pw = int(s->luma_pitch), ph = int(s->luma_height);
    if (format == SURFACE_YV12) {
        if (pitch > 0)
            conv_yv12_copy(dst, dx, dy, pitch, dst_height, frame, int(x), int(y), int(w), int(h), pw, ph, flags);
    } else if (const ConverterFamily* f = conv_family_for(format, alpha != nullptr)) {
        // The dirty-block path is taken only when at least one block is unmarked.
        if (!(flags & COPY_FULL) && some_block_unchanged(s))
            f->dirty(dst, dx, dy, pitch, s->dirty_map, int(s->blocks_across), frame, int(x), int(y), int(w),
                     int(h), pw, ph, alpha, flags);
        else
            f->rect(dst, dx, dy, pitch, frame, int(x), int(y), int(w), int(h), pw, ph, alpha, flags);
    }
    atomic_store_u32(&s->input.main_busy, 0);
    return late ? 1 : 0;
}

} // namespace

int copy_to_buffer(VideoStream* s, uint8_t* dst, ptrdiff_t pitch, int dst_height, int dx, int dy, int sx, int sy,
                   int sw, int sh, uint32_t flags)
{
    return cost_timed(COST_COPY,
                      [&] { return copy_now(s, dst, pitch, dst_height, dx, dy, sx, sy, sw, sh, flags); });
}

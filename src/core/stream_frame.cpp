/*
 * Steps a stream through its frames. stream_next_frame picks the next frame number, wrapping to 1,
 * and stream_read_packet fetches that frame's packet from the memory image or from the input.
 * stream_do_frame then decodes the packet's audio and then its picture into the other of two plane
 * buffers. The decode marks changed 16-pixel blocks in a dirty map, and stream_get_rects turns
 * that map into at most eight rectangles, cached until the next decode. Timings add up in running
 * totals that each decode pushes into history windows. stream_close stops playback and the jobs
 * before it frees anything.
 */
#include "core/stream.h"

#include "base/atomic.h"
#include "base/cost.h"
#include "base/mem.h"
#include "base/timer.h"
#include "platform/clock.h"
#include "sound/sound.h"

#include <algorithm>
#include <cstring>

namespace {

// Release hook set by stream_set_scratch_release; stream_close calls it, when set, on every close
// after the sound tracks are closed.
void (*g_scratch_release)();

// Moves each history window back by one entry and puts the current value at index 0, so index 0 is
// always the newest. window_shift_bytes is (window_frames - 1) * 4: with a 30-frame window 116
// bytes move and the oldest entry drops off.
void shift_histories(VideoStream* s)
{
    const FileInput& in = s->input;
    // Entry k goes to history[k], so this order is the order of the history kinds. The times are
    // running totals, so the difference between two entries of a window is the time spent between
    // those frames.
    const uint32_t now_values[STREAM_HISTORY_KINDS] = {
        s->frame_start_time,     s->audio_ms,           s->video_ms,
        s->blit_ms,              in.frame_read_time_ms, atomic_load_u32(&in.idle_read_time_ms),
        atomic_load_u32(&in.background_read_time_ms),
    };
    for (uint32_t k = 0; k < STREAM_HISTORY_KINDS; k++) {
        std::memmove(s->history[k] + 1, s->history[k], s->window_shift_bytes);
        s->history[k][0] = now_values[k];
    }
}

// Charges the time since the last decode ended to blit_ms. A decode_end_time of 0 means nothing is
// pending, and clearing it makes each decode count only once.
void account_blit_time(VideoStream* s, uint32_t now)
{
    if (s->decode_end_time != 0) {
        s->blit_ms += now - s->decode_end_time;
        s->decode_end_time = 0;
    }
}

// Widened to 64 bits so the product of two 32-bit sides cannot overflow.
int64_t area(const Rect& r)
{
    return static_cast<int64_t>(r.width) * r.height;
}

} // namespace

void stream_set_scratch_release(void (*release)())
{
    g_scratch_release = release;
}

// Decodes into the buffer at current_buffer ^ 1, passing the current buffer alongside it, then
// flips current_buffer so it names the newest picture. current_frame counts from 1, so the frame's
// index entry is current_frame - 1, and its low bit is the key flag (the offsets mask that bit
// off). damage is cleared first so that frame_damage holds only this decode's value.
void stream_decode_picture(VideoStream* s, const uint8_t* video, const uint8_t* end)
{
    const uint32_t next = s->current_buffer ^ 1;
    const uint32_t key = s->frame_index[s->current_frame - 1] & 1u;
    s->bundles.damage = 0;
    vdec_decode_frame(s->luma_pitch, s->file_width, s->file_height, s->planes[next], s->planes[s->current_buffer],
                      s->alpha_planes[next], s->alpha_planes[s->current_buffer], s->dirty_map, s->luma_height, video,
                      static_cast<size_t>(end - video), static_cast<int>(key), &s->bundles, s->flags, s->file_flags);
    s->frame_damage = s->bundles.damage;
    s->current_buffer = next;
}

// Asks the input for one top-up step. When the step reports 0 and the input has a worker job
// (OPEN_NO_THREAD clear), it calls plat_sleep(0) before the decode goes on.
void stream_top_up(VideoStream* s)
{
    if (fin_top_up(&s->input, 1) == 0 && !(s->flags & OPEN_NO_THREAD))
        plat_sleep(0);
}

// n is a frame number that counts from 1. Both 0 and 1 read the first packet, and numbers past
// frame_count read the last one: with frame_count 10 and n 12, i is 9 and current_frame becomes
// 10.
void stream_read_packet(VideoStream* s, uint32_t n)
{
    uint32_t i = n ? n - 1 : 0;
    if (i >= s->frame_count)
        i = s->frame_count - 1;
    s->copy_skipped = 0;
    if (s->open_track_count)
        snd_service(s);
    s->last_frame = s->current_frame;
    // Only frame 1 checks the clock. When playback comes back to it more than 300000 ms after the
    // last check, resync is set so the next decode restarts the sound and the play clock.
    if (i == 0) {
        uint32_t t = timer_ms();
        if (s->loop_check_time == 0)
            s->loop_check_time = t;
        if (t - s->loop_check_time > 300000u) {
            s->loop_check_time = t;
            s->resync = 1;
        }
    }
    // A packet runs from its index offset up to the next frame's offset.
    const uint32_t offset = stream_frame_offset(s, i);
    const uint32_t size = stream_frame_offset(s, i + 1) - offset;
    s->packet_size = size;
    if (s->image) {
        // The image starts at frame 0's packet, so offsets are taken relative to that packet and
        // the packet points straight into the image without a copy.
        const uint32_t at = offset - stream_frame_offset(s, 0);
        s->packet = const_cast<uint8_t*>(s->image) + at;
        // An image cut short holds its whole packets; the rest is missing.
        if (at > s->image_size || size > s->image_size - at) {
            s->packet_size = 0;
            s->read_error = 1;
        }
    } else {
        // A short read zero-fills the rest of the buffer, so the decoder sees zeros and not stale
        // bytes. It also sets read_error, which makes stream_do_frame return 1.
        uint32_t got = s->input.read_frame(&s->input, i, offset, s->packet, size);
        if (got < size) {
            std::memset(s->packet + got, 0, size - got);
            s->read_error = 1;
        }
    }
    // The sound worker reads the frame number to know when the end is near.
    atomic_store_i32(&s->current_frame, static_cast<int32_t>(i + 1));
    if (s->open_track_count)
        snd_service(s);
}

// Returns 0 with no work for a null stream, or when the current frame is already decoded and no
// repeat is asked. It returns 1 when the packet read failed and 0 after a decode. main_busy stays
// raised while the main thread works and is cleared on both exits that follow it.
int stream_do_frame(VideoStream* s)
{
    if (!s || (s->last_decoded_frame == s->current_frame && !s->decode_again))
        return 0;
    s->decode_again = 0;
    // A resync turns the sound off and back on if it is playing. It also clears the clock so the
    // clock starts again from this decode.
    if (s->resync) {
        s->resync = 0;
        if (s->sound_on) {
            snd_set_on(s, 0);
            snd_set_on(s, 1);
        }
        s->clock_start = 0;
        s->clock_shift = 0;
    }
    FileInput& in = s->input;
    atomic_store_u32(&in.main_busy, 1);
    s->copy_skipped = 0;

    s->frame_start_time = timer_ms();
    cost_frame(s, s->current_frame);
    const uint64_t audio_cost = cost_begin();
    // first_frame_time of 0 marks that nothing has been decoded yet.
    const bool first_decode = s->first_frame_time == 0;
    if (first_decode) {
        // Reading done during the open is not playback time.
        atomic_store_u32(&in.idle_read_time_ms, 0);
        atomic_store_u32(&in.background_read_time_ms, 0);
    }
    shift_histories(s);
    if (first_decode) {
        // A virtual previous frame one period earlier, where the window has
        // room for one (a window of one frame keeps the current entry only).
        if (s->window_frames > 1)
            s->history[0][1] = s->frame_start_time - 1000u * s->file_rate_den / s->file_rate_num;
        s->first_frame_time = s->frame_start_time;
        if (s->first_frame_time == 0)
            s->first_frame_time = 1; // 0 means "not yet decoded"
    } else if (s->open_track_count) {
        snd_service(s);
    }
    s->frame_timer = s->frame_start_time;

    // A failed read leaves last_decoded_frame and frames_decoded unchanged and decodes nothing.
    if (s->read_error) {
        atomic_store_u32(&in.main_busy, 0);
        return 1;
    }

    const uint8_t* p = s->packet;
    const uint8_t* end = s->packet + s->packet_size;
    p = snd_decode_audio(s, p, end);
    // t splits the time at this point: the audio decode goes to audio_ms and the picture decode to
    // video_ms.
    const uint32_t t = timer_ms();
    cost_end(COST_AUDIO, audio_cost);
    const uint64_t video_cost = cost_begin();

    if (s->video_on) {
        // Without keep_dirty the map is cleared so it marks only the blocks this frame changes;
        // with keep_dirty the marks build up across decodes.
        if (!s->keep_dirty)
            std::memset(s->dirty_map, 0, s->block_count);
        stream_top_up(s);
        stream_decode_picture(s, p, end);
    }

    if (s->open_track_count)
        snd_service(s);
    s->frames_decoded++;
    // -1 drops the cached rectangle list so that stream_get_rects rebuilds it from the new dirty
    // map.
    s->rect_count = -1;
    // The first decode after the open or after a resync starts the clock and records which decode
    // count it started from.
    if (s->clock_start == 0) {
        s->clock_start = timer_ms();
        s->clock_base_frame = s->frames_decoded - 1;
    }
    const uint32_t now = timer_ms();
    // stream_next_frame later charges the gap from here to blit_ms.
    s->decode_end_time = now;
    s->audio_ms += t - s->frame_start_time;
    s->video_ms += now - t;
    cost_end(COST_VIDEO, video_cost);
    s->last_decoded_frame = s->last_frame = s->current_frame;
    atomic_store_u32(&in.main_busy, 0);
    return 0;
}

// Moves to the next frame number, wrapping from frame_count back to 1, and reads its packet; the
// decode itself happens in stream_do_frame. An underrun on the open sound tracks triggers a sound
// resync first.
void stream_next_frame(VideoStream* s)
{
    if (!s)
        return;
    s->copy_skipped = 0;
    if (s->open_track_count && snd_check_underruns(s))
        snd_resync(s);
    atomic_store_u32(&s->input.main_busy, 1);
    if (s->open_track_count)
        snd_service(s);
    account_blit_time(s, timer_ms());
    const uint32_t next = static_cast<uint32_t>(s->current_frame) < s->frame_count ? s->current_frame + 1 : 1;
    // A file of one frame loops onto the frame it just decoded: that pass is
    // decoded again like any other, or the frame would never be due (the
    // pacing counts decodes: the loop would spin without a pause) and its
    // sound would not repeat.
    s->decode_again = static_cast<int32_t>(next) == s->last_decoded_frame;
    stream_read_packet(s, next);
    atomic_store_u32(&s->input.main_busy, 0);
}

// map holds one byte per 16x16 block, with stride bytes to a row. region is in pixels, and its
// origin and size are taken in whole blocks because the divisions truncate. The upward scan from
// the bottom needs no bound because row top is known to be dirty. Example: region {0,0,64,32} with
// only block column 2, row 1 dirty gives {32,16,16,16}. Returns 0 and leaves out untouched when no
// block is dirty.
int rect_bound(const uint8_t* map, uint32_t stride, const Rect& region, Rect* out)
{
    const int32_t col0 = region.x / 16, cols = region.width / 16;
    const int32_t row0 = region.y / 16, rows = region.height / 16;
    auto row_dirty = [&](int32_t r) {
        const uint8_t* m = map + static_cast<size_t>(row0 + r) * stride + col0;
        for (int32_t c = 0; c < cols; c++)
            if (m[c])
                return true;
        return false;
    };
    int32_t top = 0;
    while (top < rows && !row_dirty(top))
        top++;
    if (top == rows)
        return 0;
    int32_t bottom = rows - 1;
    while (!row_dirty(bottom))
        bottom--;
    int32_t left = cols, right = -1;
    for (int32_t r = top; r <= bottom; r++) {
        const uint8_t* m = map + static_cast<size_t>(row0 + r) * stride + col0;
        for (int32_t c = 0; c < cols; c++) {
            if (m[c]) {
                left = std::min(left, c);
                right = std::max(right, c);
            }
        }
    }
    *out = Rect{region.x + 16 * left, region.y + 16 * top, 16 * (right - left + 1), 16 * (bottom - top + 1)};
    return 1;
}

// Tries cutting rect across its width and across its height at a 16-pixel boundary. Each half is
// shrunk to its dirty blocks (a clean half becomes an empty rect), and the function returns the
// area the better cut saves. Example: width 48 gives h = (24 + 15) & ~15 = 32, so the halves are
// 32 and 16 wide. The height cut replaces the width cut only when it saves strictly more. With
// both sides under 32 it returns 0 and leaves first and second unset.
uint32_t rect_best_split(const uint8_t* map, uint32_t stride, const Rect& rect, Rect* first, Rect* second)
{
    int64_t saving = 0;
    auto bound = [&](const Rect& region) {
        Rect r{0, 0, 0, 0};
        if (!rect_bound(map, stride, region, &r))
            r = Rect{0, 0, 0, 0};
        return r;
    };
    if (rect.width >= 32) {
        int32_t h = (rect.width / 2 + 15) & ~15;
        Rect left = bound(Rect{rect.x, rect.y, h, rect.height});
        Rect right = bound(Rect{rect.x + h, rect.y, rect.width - h, rect.height});
        saving = area(rect) - area(left) - area(right);
        *first = left;
        *second = right;
    }
    if (rect.height >= 32) {
        int32_t h = (rect.height / 2 + 15) & ~15;
        Rect top = bound(Rect{rect.x, rect.y, rect.width, h});
        Rect bottom = bound(Rect{rect.x, rect.y + h, rect.width, rect.height - h});
        int64_t vertical = area(rect) - area(top) - area(bottom);
        if (vertical > saving) {
            saving = vertical;
            *first = top;
            *second = bottom;
        }
    }
    return static_cast<uint32_t>(std::max<int64_t>(saving, 0));
}

// Writes rectangles to s->rects in display pixels and returns their count. It returns 0 when
// blitting is off, when no block is dirty, or when the last copy was skipped, unless OPEN_NO_SKIP
// is in the blit or open flags. Until the next decode it returns the cached count.
int32_t stream_get_rects(VideoStream* s, uint32_t blit_flags)
{
    if (!s)
        return 0;
    if (blit_flags & BLIT_NO_BLIT)
        return 0;
    if (s->copy_skipped && !((blit_flags | s->flags) & OPEN_NO_SKIP))
        return 0;
    if (s->rect_count != -1)
        return s->rect_count;

    // A rectangle with its best split and the area that split saves.
    struct Candidate {
        Rect rect;
        uint32_t saving;
        Rect first, second;
    };
    Candidate list[8];
    int count = 0;
    Rect whole{0, 0, static_cast<int32_t>(s->luma_pitch), static_cast<int32_t>(s->luma_height)};
    Rect bounding;
    if (rect_bound(s->dirty_map, s->blocks_across, whole, &bounding)) {
        list[0].rect = bounding;
        list[0].saving = 0;
        count = 1;
        // Scaled blits use the single bounding rectangle. Otherwise the loop keeps splitting the
        // candidate with the largest saving: that candidate keeps the first half, a new entry
        // takes the second, and both halves are rated again. It stops at eight rectangles or when
        // no split saves any area.
        if (!(blit_flags & BLIT_SCALED)) {
            list[0].saving = rect_best_split(s->dirty_map, s->blocks_across, bounding, &list[0].first, &list[0].second);
            while (count < 8) {
                int best = -1;
                for (int i = 0; i < count; i++)
                    if (list[i].saving > 0 && (best < 0 || list[i].saving > list[best].saving))
                        best = i;
                if (best < 0)
                    break;
                Rect a = list[best].first, b = list[best].second;
                list[best].rect = a;
                list[count].rect = b;
                count++;
                // At eight entries the halves are not rated again, since no further split can be
                // added.
                if (count == 8)
                    break;
                list[best].saving = rect_best_split(s->dirty_map, s->blocks_across, a, &list[best].first,
                                                    &list[best].second);
                list[count - 1].saving = rect_best_split(s->dirty_map, s->blocks_across, b, &list[count - 1].first,
                                                         &list[count - 1].second);
            }
        }
    }

    // Emit in (y, x) order, earliest on ties, in display pixels.
    std::stable_sort(list, list + count, [](const Candidate& a, const Candidate& b) {
        // y * 65536 + x orders by row first, then by column within a row.
        return static_cast<int64_t>(a.rect.y) * 65536 + a.rect.x < static_cast<int64_t>(b.rect.y) * 65536 + b.rect.x;
    });
    // The scale mode comes from the last copy's flags. Modes 3, 4 and 5 double across and modes 1,
    // 2, 4 and 5 double down, as in stream_open. Example: in mode 4, {16,32,48,16} becomes
    // {32,64,96,32}. The result is then clipped to the display size and never goes negative.
    const uint32_t mode = (s->last_copy_flags >> OPEN_SCALE_SHIFT) & 7;
    const bool wide = mode == 3 || mode == 4 || mode == 5;
    const bool tall = mode == 1 || mode == 2 || mode == 4 || mode == 5;
    for (int i = 0; i < count; i++) {
        Rect r = list[i].rect;
        if (wide) {
            r.x *= 2;
            r.width *= 2;
        }
        if (tall) {
            r.y *= 2;
            r.height *= 2;
        }
        r.width = std::max(0, std::min(r.width, static_cast<int32_t>(s->width) - r.x));
        r.height = std::max(0, std::min(r.height, static_cast<int32_t>(s->height) - r.y));
        s->rects[i] = r;
    }
    s->rect_count = count;
    return count;
}

// Pauses playback and stops the worker jobs before freeing the buffers they use. It closes the
// input when there is no image. An image without owns_image came from the caller's memory and is
// left alone, while an owned, preloaded image is freed. The record is zeroed before it is freed.
void stream_close(VideoStream* s)
{
    if (!s)
        return;
    stream_pause(s, 1);
    stream_stop_jobs(s);
    snd_close_tracks(s);
    if (g_scratch_release)
        g_scratch_release();
    if (!s->image || !s->owns_image) {
        if (!s->image && s->input.close)
            s->input.close(&s->input);
        mem_free(s->ring);
    } else {
        mem_free(const_cast<uint8_t*>(s->image));
    }
    mem_free(s->plane_block);
    mem_free(s->audio_starts);
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    mem_free(s);
}

/*
 * Owns each stream's sound tracks: it picks a driver through its entry, opens every selected file
 * track with a ring and an audio decoder, and moves PCM from decoder to device. snd_decode_audio
 * splits a frame's audio chunk by file track and decodes it into the ring through snd_push.
 * snd_service, run by the sound job or called directly, drains the ring through each driver's
 * ready, lock and commit slots. The ring count `buffered` is changed with atomics, while positions
 * and driver calls are made under the stream's sound lock. snd_set_on, snd_resync and the clock
 * functions build on this to switch output, recover after underruns and tell how much sound has
 * been heard.
 */
#include "sound/sound.h"

#include "audio/adec.h"
#include "base/atomic.h"
#include "base/mem.h"
#include "core/stream.h"
#include "platform/clock.h"
#include "platform/thread.h"

#include <algorithm>
#include <cstring>

namespace {

// The chosen entry and the open operation it returned. g_open keeps an earlier entry's operation
// when a later entry returns null.
SndDriverEntry g_entry;
SndOpenFn g_open;
uint32_t g_tracks_opened; // never decremented: a driver switch after any open is refused

uint32_t get32(const uint8_t* p)
{
    // Little-endian read. p[3] is widened before its shift so its top bit never lands in a signed
    // int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Advances a ring position by n bytes (n <= ring_size).
uint8_t* ring_advance(const SoundTrack* t, uint8_t* pos, uint32_t n)
{
    // Example: ring 1024 with pos 1000 bytes in and n 100. left is 24, so the result is ring_start
    // + 76. When n equals left, the result is ring_start.
    const size_t left = static_cast<size_t>(t->ring_end - pos);
    return n < left ? pos + n : pos + n - t->ring_size;
}

// Copies n bytes of the ring starting at pos into dst, in two pieces when they
// wrap; 8-bit output keeps each sample's high byte, made unsigned.
void ring_read(const SoundTrack* t, uint8_t* pos, uint8_t* dst, uint32_t n, bool to_8bit)
{
    while (n > 0) {
        // The first piece stops at ring_end; the second starts at ring_start, and then n reaches
        // 0.
        const uint32_t piece = std::min<uint32_t>(n, static_cast<uint32_t>(t->ring_end - pos));
        if (to_8bit) {
            // Samples are 2-byte aligned in a ring of a multiple of 256 bytes.
            for (uint32_t i = 0; i + 1 < piece; i += 2)
                *dst++ = static_cast<uint8_t>(pos[i + 1] + 128);
        } else {
            // 8-bit output writes half as many bytes as it reads, so dst only advances in the
            // branch that copies.
            std::memcpy(dst, pos, piece);
            dst += piece;
        }
        n -= piece;
        pos = t->ring_start;
    }
}

void push_sink(void* ctx, const int16_t* pcm, uint32_t bytes)
{
    auto* t = static_cast<SoundTrack*>(ctx);
    // pushed counts the even part of every delivery, before snd_push drops anything.
    // snd_audio_clock subtracts what is still ahead of the listener from it.
    t->pushed += bytes & ~1u;
    snd_push(t, pcm, bytes);
}

void clear_track(SoundTrack* t)
{
    std::memset(static_cast<void*>(t), 0, sizeof *t);
}

// The part of the sound on/off switch that runs for one track under the lock.
void empty_ring(SoundTrack* t)
{
    // Both positions go back to the ring's start. A later snd_fill_silence therefore backs
    // read_pos up from the start and wraps to the ring's end.
    t->write_pos = t->read_pos = t->ring_start;
    atomic_store_u32(&t->buffered, 0);
}

} // namespace

uint32_t snd_preload_bytes(uint32_t rate, uint32_t channels, uint32_t latency_ms, uint32_t ring_size)
{
    // Enough to make 750 ms together with the output's own latency, in 16-bit bytes rounded down
    // to 4 and capped at the ring. Example: 22050 Hz stereo with 150 ms latency needs 600 ms,
    // 52920 bytes.
    const uint64_t ms = latency_ms < 750 ? 750 - latency_ms : 0;
    const uint64_t bytes = static_cast<uint64_t>(rate) * channels * 2 * ms / 1000 & ~3ull;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, ring_size));
}

int snd_select_driver(SndDriverEntry entry, void* argument)
{
    if (!entry)
        return 0;
    // Once any track has opened since the last reset, a different entry is refused. The same entry
    // may always be selected again.
    if (g_entry && entry != g_entry && g_tracks_opened)
        return 0;
    g_entry = entry;
    // An entry may return null (no sound output). The result is then 1 only if an earlier entry
    // supplied an open operation.
    if (SndOpenFn open = entry(argument))
        g_open = open;
    return g_open != nullptr;
}

// Clearing the open count is what lets a different entry be selected afterwards.
void snd_reset_driver()
{
    g_entry = nullptr;
    g_open = nullptr;
    g_tracks_opened = 0;
}

uint32_t snd_open_tracks(VideoStream* s)
{
    uint32_t kept = 0;
    // Forced when both rates are known and they differ in numerator or denominator; the two
    // fractions are compared term by term.
    const bool forced = s->rate_num != 0 && s->file_rate_num != 0 &&
                        (s->rate_num != s->file_rate_num || s->rate_den != s->file_rate_den);
    for (uint32_t i = 0; i < s->selected_count; i++) {
        const uint32_t file_track = s->selected_tracks[i];
        const uint32_t flags = s->track_flags[file_track];
        // A stream's own open operation overrides the selected driver's.
        const SndOpenFn open = s->sound_open ? s->sound_open : g_open;
        if (!track_playable(flags) || !open)
            continue;
        const uint32_t file_rate = flags & TRACK_RATE_MASK;
        uint32_t rate = file_rate;
        if (forced) {
            // The sound follows a forced frame rate: rate x forced / file rate.
            const uint64_t num = static_cast<uint64_t>(file_rate) * s->rate_num * s->file_rate_den;
            const uint64_t den = static_cast<uint64_t>(s->rate_den) * s->file_rate_num;
            // Example: a 22050 Hz track at 15/1 fps forced to 30/1 gives num 661500 and den 15, so
            // the rate is 44100. Adding den/2 rounds to the nearest value, and the result is
            // capped at 32 bits.
            rate = den ? static_cast<uint32_t>(std::min<uint64_t>((num + den / 2) / den, 0xFFFFFFFFu)) : file_rate;
        }
        const uint32_t bits = flags & TRACK_16BIT ? 16 : 8;
        const uint32_t channels = track_channels(flags);
        // Opened tracks are packed into slot `kept`, and selected_tracks is rewritten to match at
        // the end of the loop. Skipped tracks leave no gap.
        SoundTrack* t = &s->sound_tracks[kept];
        clear_track(t);
        if (!open(t, rate, bits, channels, s->flags, s)) {
            // A refused open may have written into the slot, so the slot is cleared again. A
            // driver that set no feed_mask gets all ones just below, so masking keeps every byte.
            clear_track(t);
            continue;
        }
        if (t->feed_mask == 0)
            t->feed_mask = ~0u;
        // The file's buffer, or more where the caller reads in longer gaps.
        uint64_t wanted = s->track_sizes[file_track];
        // Example: audio_buffer_ms 2000 at 44100 Hz stereo asks for 352800 bytes. The milliseconds
        // are capped at 600000.
        if (s->audio_buffer_ms)
            wanted = std::max<uint64_t>(wanted, static_cast<uint64_t>(t->rate) * channels * 2 *
                                                    std::min<uint32_t>(s->audio_buffer_ms, 600000) / 1000);
        // Rounding up to 256 keeps 16-bit samples aligned across the wrap. A size over 0x7FFFFF00
        // becomes 0, and the track is then closed as having no ring.
        const uint64_t ring_size = (wanted + 255) & ~255ull;
        t->ring_size = ring_size <= 0x7FFFFF00u ? static_cast<uint32_t>(ring_size) : 0;
        t->ring_start = t->ring_size ? static_cast<uint8_t*>(mem_alloc(t->ring_size)) : nullptr;
        if (t->ring_start) {
            // Counted as soon as a ring exists, even if the decoder then fails to open, so the
            // driver can no longer be switched.
            g_tracks_opened++;
            // The ring always holds 16-bit PCM. An 8-bit device gets its samples converted in
            // ring_read.
            t->to_8bit = bits == 8;
            t->ring_end = t->ring_start + t->ring_size;
            t->write_pos = t->read_pos = t->ring_start;
            t->preload_bytes = snd_preload_bytes(t->rate, t->channels, t->latency_ms, t->ring_size);
            t->decoder = adec_open(file_rate, channels, track_dct_kind(flags));
            // last_full_frame lies three quarters of a second of frames before the end; at 15/1
            // fps that is 45/4 = 11 frames.
            const uint64_t tail = s->rate_den ? 3ull * s->rate_num / (4ull * s->rate_den) : 0;
            t->last_full_frame = static_cast<int32_t>(static_cast<int64_t>(s->frame_count) - static_cast<int64_t>(tail));
            t->buffered = 0;
        }
        if (t->rate_scale == 0)
            t->rate_scale = 65536;
        // A track without a decoder could never be fed: it goes like one
        // without a ring.
        if (!t->ring_start || !t->decoder) {
            // The driver is closed and the ring freed before the slot is cleared, so a dropped
            // track keeps neither.
            if (t->driver.close)
                t->driver.close(t);
            mem_free(t->ring_start);
            clear_track(t);
            continue;
        }
        s->selected_tracks[kept++] = file_track;
    }
    s->open_track_count = kept;
    // sound_on is only raised here. With no track open it keeps its previous value.
    if (kept)
        s->sound_on = 1;
    else
        s->sound_tracks[0].rate_scale = 65536;
    return kept;
}

void snd_close_tracks(VideoStream* s)
{
    // Each driver is closed before its decoder and ring are freed. The positions are nulled, so a
    // later snd_push to the slot returns at once.
    for (uint32_t i = 0; i < s->open_track_count; i++) {
        SoundTrack* t = &s->sound_tracks[i];
        if (t->driver.close)
            t->driver.close(t);
        mem_free(t->decoder);
        mem_free(t->ring_start);
        t->decoder = nullptr;
        t->ring_start = t->ring_end = t->read_pos = t->write_pos = nullptr;
    }
    s->open_track_count = 0;
}

void snd_push(SoundTrack* t, const int16_t* pcm, uint32_t n)
{
    // The ring holds whole 16-bit samples, so every position and count in it
    // stays even: a stray byte of an odd count (the file sets the count) is
    // dropped.
    n &= ~1u;
    if (!t->ring_start || n == 0)
        return;
    // Only the newest ring_size bytes of a larger delivery can survive.
    if (n > t->ring_size) {
        // Example: ring 1000 and n 1400. 400 bytes are counted as dropped and pcm skips 200
        // samples, leaving the newest 1000 bytes.
        t->dropped_bytes += n - t->ring_size;
        if (pcm)
            pcm += (n - t->ring_size) / 2;
        n = t->ring_size;
    }
    const uint32_t buffered = atomic_load_u32(&t->buffered);
    const uint32_t free = t->ring_size - buffered;
    // When room is short, read_pos moves past the oldest bytes so the new delivery overwrites
    // them. Example: buffered 900 of 1000 and n 300 drops 200.
    if (n > free) {
        t->dropped_bytes += n - free;
        t->read_pos = ring_advance(t, t->read_pos, n - free);
        atomic_sub_u32(&t->buffered, n - free);
    }
    atomic_add_u32(&t->buffered, n);
    const auto* src = reinterpret_cast<const uint8_t*>(pcm);
    while (n > 0) {
        const uint32_t piece = std::min<uint32_t>(n, static_cast<uint32_t>(t->ring_end - t->write_pos));
        // A null pcm writes zeros, which lets snd_play_out queue silence behind the sound.
        if (src) {
            std::memcpy(t->write_pos, src, piece);
            src += piece;
        } else {
            std::memset(t->write_pos, 0, piece);
        }
        t->write_pos = ring_advance(t, t->write_pos, piece);
        n -= piece;
    }
}

const uint8_t* snd_decode_audio(VideoStream* s, const uint8_t* p, const uint8_t* end)
{
    bool locked = false;
    // The chunk holds one entry per file track: a 4-byte length, then that many bytes. Only the
    // first open slot for a file track decodes the entry. The sound lock is taken at the first
    // packet decoded and held to the end.
    for (uint32_t f = 0; f < s->track_count; f++) {
        if (end - p < 4) {
            p = end;
            break;
        }
        const uint32_t n = get32(p);
        // end - p is at least 4 here, so subtracting 4 on the right cannot wrap. A length running
        // past the chunk ends the parse at `end`.
        if (n > static_cast<size_t>(end - p) - 4) {
            p = end;
            break;
        }
        for (uint32_t i = 0; n != 0 && i < s->open_track_count; i++) {
            if (s->selected_tracks[i] != f)
                continue;
            SoundTrack* t = &s->sound_tracks[i];
            if (!locked)
                locked = iot_lock(&s->sound_service) != 0;
            adec_decode_packet(t->decoder, p + 4, n, t->ring_size, push_sink, t);
            break;
        }
        p += 4 + n;
    }
    if (locked)
        iot_unlock(&s->sound_service);
    return p;
}

void snd_service(VideoStream* s)
{
    // The last slot's ready is checked before anything else. A held lock skips this pass instead
    // of waiting for it.
    if (!s || s->open_track_count == 0 || !s->sound_tracks[s->open_track_count - 1].driver.ready)
        return;
    if (!iot_try_lock(&s->sound_service))
        return;
    for (uint32_t i = 0; i < s->open_track_count; i++) {
        SoundTrack* t = &s->sound_tracks[i];
        // Until last_full_frame, a track waits for more than min_feed bytes and feeds in feed_mask
        // steps. After it, any nonzero amount goes out, so the end of the sound plays.
        const bool before_end = atomic_load_i32(&s->current_frame) <= t->last_full_frame;
        while (t->driver.ready(t)) {
            const uint32_t buffered = atomic_load_u32(&t->buffered);
            if (buffered <= t->min_feed && (before_end || buffered == 0))
                break;
            uint8_t* dst = nullptr;
            uint32_t count = 0;
            if (!t->driver.lock(t, &dst, &count) || !dst)
                break;
            // For 8-bit output, each device byte takes two ring bytes. Example: count 1000 and
            // buffered 1500 give want 1500, which is masked and made even; the commit then reports
            // 750 device bytes.
            uint32_t want = t->to_8bit ? count * 2 : count;
            want = std::min(want, buffered);
            if (before_end)
                want &= t->to_8bit ? t->feed_mask << 1 : t->feed_mask;
            if (t->to_8bit)
                want &= ~1u; // whole samples only
            // buffered drops before the copy, and read_pos moves after it, all under the sound
            // lock.
            atomic_sub_u32(&t->buffered, want);
            ring_read(t, t->read_pos, dst, want, t->to_8bit);
            t->read_pos = ring_advance(t, t->read_pos, want);
            t->driver.commit(t, t->to_8bit ? want / 2 : want);
            // A zero-byte commit still runs, so the driver's lock is released before the loop
            // stops.
            if (want == 0)
                break; // the driver offered less than one whole unit
        }
    }
    iot_unlock(&s->sound_service);
}

uint32_t snd_fill_silence(SoundTrack* t)
{
    // Pads the ring up to preload_bytes by moving read_pos backwards over zeroed bytes, so the
    // silence plays before the buffered sound; the return value is its length in ms. Example:
    // preload 52920 and buffered 20000 at 22050 Hz stereo 16-bit: 32920 bytes at 88200 per second
    // is 373 ms.
    const uint32_t buffered = atomic_load_u32(&t->buffered);
    if (buffered >= t->preload_bytes || !t->ring_start)
        return 0;
    const uint32_t missing = t->preload_bytes - buffered;
    const uint64_t per_second = static_cast<uint64_t>(t->channels) * t->bits * t->rate / 8;
    const uint32_t ms = per_second ? static_cast<uint32_t>(missing * 1000ull / per_second) : 0;
    // Back up read_pos by `missing`, zeroing what it uncovers.
    const size_t before = static_cast<size_t>(t->read_pos - t->ring_start);
    if (missing <= before) {
        // read_pos has room behind it, so one zeroed run just before it is enough.
        t->read_pos -= missing;
        std::memset(t->read_pos, 0, missing);
    } else {
        // Too close to the start: the bytes before read_pos are zeroed, and so are the last
        // `wrapped` bytes of the ring.
        std::memset(t->ring_start, 0, before);
        const uint32_t wrapped = missing - static_cast<uint32_t>(before);
        t->read_pos = t->ring_end - wrapped;
        std::memset(t->read_pos, 0, wrapped);
    }
    atomic_add_u32(&t->buffered, missing);
    return ms;
}

int snd_set_on(VideoStream* s, int on)
{
    if (!s || s->open_track_count == 0)
        return 0;
    // Returns 1 when any driver reports its output on.
    int result = 0;
    bool locked = false;
    for (uint32_t i = 0; i < s->open_track_count; i++) {
        SoundTrack* t = &s->sound_tracks[i];
        if (!t->driver.set_on)
            continue;
        if (!locked)
            locked = iot_lock(&s->sound_service) != 0;
        if (t->driver.set_on(t, on != 0)) {
            result = 1;
            // Only the off-to-on change of sound_on resets clock_start and clock_shift.
            if (!s->sound_on) {
                s->sound_on = 1;
                s->clock_start = 0;
                s->clock_shift = 0;
            }
        } else if (s->sound_on) {
            // A driver reporting off loses its buffered sound, which is then refilled with silence
            // up to the preload amount, so the output resumes behind that silence.
            empty_ring(t);
            // Before playback has begun there is nothing to keep in step with.
            if (!(s->current_frame == 1 && s->last_decoded_frame != 1))
                snd_fill_silence(t);
            s->sound_on = 0;
        }
    }
    if (locked)
        iot_unlock(&s->sound_service);
    return result;
}

int snd_check_underruns(VideoStream* s)
{
    int due = 0;
    for (uint32_t i = 0; i < s->open_track_count; i++) {
        SoundTrack* t = &s->sound_tracks[i];
        // Every raised flag is cleared, including those outside the range that counts.
        if (atomic_load_u32(&t->underrun)) {
            atomic_store_u32(&t->underrun, 0);
            // A resync is due only inside playback: after frame 1 and no later than
            // last_full_frame, so the ending's silence never triggers one.
            if (s->current_frame > 1 && s->current_frame <= t->last_full_frame)
                due = 1;
        }
    }
    return due;
}

void snd_resync(VideoStream* s)
{
    // Sound is switched off, the input refills to 90 % of its target while the locks are held, and
    // sound comes back on with a cleared clock.
    s->sound_skips++;
    IoService* sound = s->sound_service.mutex ? &s->sound_service : nullptr;
    IoService* input = !s->image && s->input.service.mutex ? &s->input.service : nullptr;
    // Whichever lock frees first is taken first, then the other one waited for,
    // so no fixed order can deadlock against a worker.
    if (sound && input) {
        PlatMutex* both[2] = {sound->mutex, input->mutex};
        int first = plat_mutex_wait_any(both, 2, PLAT_WAIT_FOREVER);
        plat_mutex_wait(both[first == 0 ? 1 : 0], PLAT_WAIT_FOREVER);
    } else if (sound || input) {
        iot_lock(sound ? sound : input);
    }
    snd_set_on(s, 0);
    if (!s->image && s->input.idle) {
        // Example: buffered 899 and wanted 999 give 900*100/1000 = 90, which stops the loop. The
        // +1 keeps a zero target from dividing by zero, and an idle call returning 0 also ends it.
        while ((static_cast<uint64_t>(s->input.buffered) + 1) * 100 / (static_cast<uint64_t>(s->input.wanted) + 1) < 90)
            if (s->input.idle(&s->input) == 0)
                break;
    }
    s->clock_start = 0;
    s->clock_shift = 0;
    snd_set_on(s, 1);
    if (input)
        iot_unlock(input);
    if (sound)
        iot_unlock(sound);
}

int snd_audio_clock(VideoStream* s, int64_t* ms)
{
    if (!s || s->open_track_count == 0 || !s->sound_on || s->paused)
        return 0;
    SoundTrack* t = &s->sound_tracks[0];
    const uint64_t per_second = static_cast<uint64_t>(t->rate) * t->channels * 2;
    // Gives up at once when the lock is busy. Queued device bytes count double for 8-bit output,
    // since each stood for two ring bytes.
    if (!t->driver.queued || !t->device_on || per_second == 0 || !iot_try_lock(&s->sound_service))
        return 0;
    uint32_t queued = 0;
    const int running = t->driver.queued(t, &queued);
    // Everything queued ahead of the newest byte plays before it.
    const int64_t ahead = static_cast<int64_t>(atomic_load_u32(&t->buffered)) + (t->to_8bit ? 2 : 1) * int64_t{queued};
    // Example: pushed 441000, buffered 17640 and queued 8820 at 44100 Hz stereo 16-bit leave
    // 414540 heard bytes. That is 2350 ms, and a 40 ms latency makes it 2310.
    const int64_t heard = static_cast<int64_t>(t->pushed) - ahead;
    iot_unlock(&s->sound_service);
    if (!running)
        return 0;
    *ms = heard * 1000 / static_cast<int64_t>(per_second) - t->latency_ms;
    return 1;
}

void snd_rebase_clock(VideoStream* s, uint32_t frames_before)
{
    if (!s || s->rate_num == 0)
        return;
    for (uint32_t i = 0; i < s->open_track_count; i++) {
        SoundTrack* t = &s->sound_tracks[i];
        // pushed is set as if the sound of frames_before frames had been delivered, plus what is
        // buffered. Example: 30 frames at 15/1 fps and 22050 Hz stereo give 44100 samples, 176400
        // bytes.
        const uint64_t samples = uint64_t{frames_before} * s->rate_den * t->rate / s->rate_num;
        t->pushed = samples * t->channels * 2 + atomic_load_u32(&t->buffered);
    }
}

uint64_t snd_bytes_left(const VideoStream* s, uint64_t per_second)
{
    if (!s || s->rate_num == 0)
        return per_second;
    // Counts from frame 1 before playback starts, and a frame past the end counts as one. Example:
    // 100 frames at 25/1 with current 91 leaves 10 frames, 0.4 s of per_second.
    const uint64_t frame = s->current_frame > 1 ? static_cast<uint64_t>(s->current_frame) : 1;
    const uint64_t frames = frame <= s->frame_count ? s->frame_count - frame + 1 : 1;
    return frames * s->rate_den * per_second / s->rate_num;
}

uint32_t snd_job_due(IoService* service, uint32_t tick)
{
    // Nothing is due in the tick the job last ran; snd_job_run records that tick after each pass.
    return service->last_tick == tick ? 0 : ~service->last_tick;
}

void snd_job_run(IoService* service, uint32_t tick)
{
    // The owner is the stream whose sound lock snd_service then tries. The tick is recorded even
    // when no track is open.
    auto* s = static_cast<VideoStream*>(service->owner);
    if (s && s->open_track_count)
        snd_service(s);
    service->last_tick = tick;
}

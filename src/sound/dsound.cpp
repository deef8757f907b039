#include "sound/dsound.h"

#include "base/timer.h"
#include "core/stream.h"
#include "platform/clock.h"
#include "platform/sound_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kSpeakers = 8;
constexpr uint32_t kCursorSlack = 1024; // never write this close behind the play cursor
constexpr uint32_t kCheckMs = 12;       // cursors are read at most this often

struct DsndPart {
    PlatSoundBuffer* buffer;
    uint32_t buffer_size;
    uint32_t chunk;
    uint32_t rate, bits, channels;
    int32_t volume;
    int32_t pan;
    uint32_t playing;
    uint32_t paused;
    uint32_t write_offset;
    uint32_t next_bytes;
    uint32_t preroll;
    const VideoStream* stream; // for the sound left to play when the output starts again
    uint32_t last_write_cursor, last_play_cursor;
    // Bytes written and played since the buffer last started from 0: a full
    // buffer and an empty one have the same cursors, these tell them apart.
    uint64_t written_total, played_total;
    uint32_t full_mark;
    uint32_t last_check_ms;
    uint32_t stall_ms;
    uint32_t region1_len;
    uint8_t* region1;
    uint32_t region2_len;
    uint8_t* region2;
    uint32_t speaker_count, volume_count;
    uint32_t speakers[kSpeakers], speaker_volumes[kSpeakers];
    int32_t speaker_attenuations[kSpeakers];
};
static_assert(sizeof(DsndPart) <= sizeof(SoundTrack::driver_part));

// The process-wide device object (main thread only).
PlatSoundDevice* g_object;
bool g_owned;
uint32_t g_uses;
bool g_may_set_format; // raised by a granted cooperation, cleared by the first open

DsndPart* part(SoundTrack* t)
{
    return reinterpret_cast<DsndPart*>(t->driver_part);
}

bool dsnd_init()
{
    if (g_uses++ > 0)
        return true;
    if (g_owned) {
        g_object = plat_sound_device_open();
        if (!g_object) {
            g_uses--;
            return false;
        }
    }
    if (plat_sound_device_cooperate(g_object) == PLAT_SOUND_OK)
        g_may_set_format = true;
    return true;
}

void dsnd_release_use()
{
    if (g_uses == 0 || --g_uses != 0)
        return;
    if (g_owned) {
        plat_sound_device_close(g_object);
        g_object = nullptr;
    }
}

// A lost buffer is restored and the call repeated, as long as it takes.
template <typename Call>
int32_t retry_lost(PlatSoundBuffer* b, Call call)
{
    int32_t r;
    while ((r = call()) == PLAT_SOUND_LOST) {
        plat_sleep(10);
        plat_sbuf_restore(b);
    }
    return r;
}

void dsnd_get_positions(DsndPart* p, uint32_t* play, uint32_t* write)
{
    // Three readings, kept when the cursors moved less than 1 KB from the
    // first to the third (a wrap repeats too); a device whose cursors jump
    // every time still gets an answer after a while.
    for (int attempt = 0;; attempt++) {
        uint32_t play1 = 0, write1 = 0;
        plat_sbuf_get_position(p->buffer, &play1, &write1);
        plat_sbuf_get_position(p->buffer, play, write);
        plat_sbuf_get_position(p->buffer, play, write);
        if ((*play - play1 < kCursorSlack && *write - write1 < kCursorSlack) || attempt >= 100)
            return;
    }
}

// Takes a play cursor reading as the last one, counting what played since.
void note_play_cursor(DsndPart* p, uint32_t play)
{
    p->played_total += (play + p->buffer_size - p->last_play_cursor) % p->buffer_size;
    p->last_play_cursor = play;
}

void dsnd_fill_silence(DsndPart* p, uint32_t bytes, uint32_t offset)
{
    uint8_t *r1 = nullptr, *r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (retry_lost(p->buffer, [&] { return plat_sbuf_lock(p->buffer, offset, bytes, &r1, &n1, &r2, &n2); }) !=
        PLAT_SOUND_OK)
        return;
    const int fill = p->bits == 8 ? 128 : 0;
    if (r1)
        std::memset(r1, fill, n1);
    if (r2)
        std::memset(r2, fill, n2);
    plat_sbuf_unlock(p->buffer, r1, n1, r2, n2);
}

void start_playing(DsndPart* p)
{
    retry_lost(p->buffer, [&] { return plat_sbuf_play(p->buffer); });
}

void dsnd_play(DsndPart* p)
{
    // A resume starts wherever the cursor stopped, near the start or not.
    const bool resume = p->playing != 0;
    p->playing = 1;
    start_playing(p);
    // Wait until the output runs: the play cursor near the start (a fresh
    // start) or moved at all (a resume: one stopped near the start would
    // otherwise count as running before the output took anything, and the
    // picture's clock would start ahead of the sound), playing again whenever it stood
    // still for 50 ms. A device that never moves is given up after the
    // stall time rather than waited for forever.
    uint32_t since = timer_ms();
    const uint32_t began = since;
    uint32_t noted = 0, play = 0, write = 0;
    plat_sbuf_get_position(p->buffer, &noted, &write);
    for (;;) {
        plat_sbuf_get_position(p->buffer, &play, &write);
        if ((!resume && play <= p->chunk) || play != noted)
            break;
        const uint32_t now = timer_ms();
        if (now - began >= p->stall_ms)
            break;
        if (now - since > 50) {
            start_playing(p);
            since = now;
            noted = play;
        }
        plat_sleep(1);
    }
    // The cursors of this start are the last accepted reading: space worked
    // out from a reading taken before the start (or before a switch-off)
    // would overwrite what has not played yet.
    note_play_cursor(p, play);
    p->last_write_cursor = write;
    p->last_check_ms = timer_ms();
    // Only now may a pass look at the buffer: before this reading it would
    // take the time since the pause for starvation.
    p->paused = 0;
}

// The start-up amount: the buffer full, or all the sound there is left when
// that is less (after a seek near the end the rest of a file is shorter than
// the buffer, and a preroll waiting for more would never start the output).
uint32_t preroll_bytes(const DsndPart* p)
{
    const uint32_t frame = p->bits / 8 * p->channels;
    const uint64_t per_second = uint64_t{frame} * p->rate;
    uint64_t bytes = p->stream ? snd_bytes_left(p->stream, per_second) : p->chunk;
    bytes = std::min<uint64_t>(bytes, p->buffer_size);
    // Whole sample frames only: a preroll ending inside a frame would shift
    // every later write by part of a sample.
    bytes -= bytes % frame;
    return static_cast<uint32_t>(bytes ? bytes : frame);
}

void dsnd_apply(DsndPart* p)
{
    if (!p->buffer)
        return;
    plat_sbuf_set_frequency(p->buffer, p->rate);
    const int32_t pan = std::min<int32_t>(p->pan, 65536);
    plat_sbuf_set_pan(p->buffer, (pan - 32768) * 10000 / 32768);
    plat_sbuf_set_volume(p->buffer, dsnd_attenuation(p->volume));
}

int32_t ds_ready(SoundTrack* t)
{
    DsndPart* p = part(t);
    if (p->paused || !t->device_on)
        return 0;
    if (!p->playing)
        return 1; // the preroll may be written
    const uint32_t size = p->buffer_size;
    bool starved = false;
    const uint32_t now = timer_ms();
    if (now - p->last_check_ms > kCheckMs) {
        uint32_t play = 0, write = 0;
        dsnd_get_positions(p, &play, &write);
        const uint32_t play_advance = (play + size - p->last_play_cursor) % size;
        const uint32_t write_advance = (write + size - p->last_write_cursor) % size;
        const uint32_t differ = play_advance > write_advance ? play_advance - write_advance : write_advance - play_advance;
        if (differ > size / 2)
            return 0; // an implausible reading
        const uint32_t since = now - p->last_check_ms;
        note_play_cursor(p, play);
        p->last_write_cursor = write;
        p->last_check_ms = now;
        // Not served for the stall time: whatever was written has played out.
        starved = since >= p->stall_ms;
    }
    const uint32_t previous_next = p->next_bytes;
    // Starving writes silence once per call; the space it leaves is then
    // taken as it is, so a buffer too small for the rule cannot loop.
    for (int pass = 0;; pass++) {
        if (!starved) {
            const uint32_t space = (p->last_play_cursor + size - p->write_offset) % size;
            const uint32_t usable = space >= kCursorSlack ? (space - kCursorSlack) & ~3u : 0;
            if (usable < p->chunk && (previous_next == 0 || usable == 0))
                return 0;
            if (usable < p->full_mark || pass > 0) {
                p->next_bytes = usable;
                return 1;
            }
        }
        // The data ran out (the space reached 90 % of the buffer, or the
        // cursors were not read for the stall time): 100 ms of silence go in
        // and the writing continues behind them. They go behind the written
        // sound while it has not all played (the last of a track is heard
        // whole); at the write cursor once the play cursor may have passed
        // it, so nothing stale from the previous loop plays.
        t->underrun = 1;
        const uint32_t written_ahead = (p->write_offset + size - p->last_play_cursor) % size;
        const uint32_t cursor_ahead = (p->last_write_cursor + size - p->last_play_cursor) % size;
        const uint32_t at = !starved && written_ahead >= cursor_ahead ? p->write_offset : p->last_write_cursor;
        dsnd_fill_silence(p, 2 * p->chunk, at);
        p->write_offset = (at + 2 * p->chunk) % size;
        p->written_total = p->played_total + (p->write_offset + size - p->last_play_cursor) % size;
        starved = false;
    }
}

int32_t ds_lock(SoundTrack* t, uint8_t** dst, uint32_t* bytes)
{
    DsndPart* p = part(t);
    p->region1 = p->region2 = nullptr;
    p->region1_len = p->region2_len = 0;
    if (p->next_bytes == 0)
        return 0;
    const int32_t r = retry_lost(p->buffer, [&] {
        return plat_sbuf_lock(p->buffer, p->write_offset, p->next_bytes, &p->region1, &p->region1_len, &p->region2,
                              &p->region2_len);
    });
    if (r != PLAT_SOUND_OK)
        return 0;
    if (!p->region1 || p->region1_len == 0) {
        plat_sbuf_unlock(p->buffer, p->region1, p->region1_len, p->region2, p->region2_len);
        p->region1 = p->region2 = nullptr;
        p->region1_len = p->region2_len = 0;
        return 0;
    }
    *dst = p->region1;
    *bytes = p->region1_len;
    return 1;
}

int32_t ds_commit(SoundTrack* t, uint32_t n)
{
    DsndPart* p = part(t);
    n = std::min(n, p->next_bytes);
    p->write_offset = (p->write_offset + n) % p->buffer_size;
    p->written_total += n;
    p->next_bytes -= n;
    plat_sbuf_unlock(p->buffer, p->region1, p->region1_len, p->region2, p->region2_len);
    p->region1 = p->region2 = nullptr;
    p->region1_len = p->region2_len = 0;
    if (!p->playing && p->next_bytes == 0 && !p->paused)
        dsnd_play(p);
    return 1;
}

int32_t ds_set_volume(SoundTrack* t, uint32_t v)
{
    DsndPart* p = part(t);
    p->volume = std::min(static_cast<int32_t>(v), 32767);
    dsnd_apply(p);
    return 1;
}

int32_t ds_set_pan(SoundTrack* t, uint32_t pan)
{
    DsndPart* p = part(t);
    p->pan = static_cast<int32_t>(std::min<uint32_t>(pan, 65536));
    dsnd_apply(p);
    return 1;
}

int32_t ds_pause(SoundTrack* t, int32_t on)
{
    DsndPart* p = part(t);
    if (on) {
        if (p->playing)
            plat_sbuf_stop(p->buffer);
        p->paused = 1;
        return 1;
    }
    // With preroll still to write, playback starts from the commit that
    // completes it.
    if (p->playing || p->next_bytes == 0)
        dsnd_play(p);
    else
        p->paused = 0;
    return 0;
}

int32_t ds_set_on(SoundTrack* t, int32_t on)
{
    DsndPart* p = part(t);
    if (on && !t->device_on) {
        p->playing = 0;
        t->device_on = 1;
        p->write_offset = 0;
        p->next_bytes = preroll_bytes(p);
        p->written_total = p->played_total = 0;
        p->last_play_cursor = 0;
        return 1;
    }
    if (!on && t->device_on) {
        plat_sbuf_stop(p->buffer);
        for (int i = 0; i < 1000; i++) {
            uint32_t status = 0;
            if (plat_sbuf_status(p->buffer, &status) != PLAT_SOUND_OK || status == 0)
                break;
            plat_sleep(1);
        }
        plat_sbuf_set_position(p->buffer, 0);
        dsnd_fill_silence(p, p->buffer_size, 0);
        t->device_on = 0;
        return 0;
    }
    return static_cast<int32_t>(t->device_on);
}

int32_t ds_close(SoundTrack* t)
{
    DsndPart* p = part(t);
    if (!p->buffer)
        return 0;
    plat_sbuf_stop(p->buffer);
    p->paused = 1;
    plat_sbuf_release(p->buffer);
    p->buffer = nullptr;
    t->device_on = 0;
    dsnd_release_use();
    return 1;
}

int32_t ds_set_speakers(SoundTrack* t, const uint32_t* list, uint32_t count)
{
    DsndPart* p = part(t);
    p->speaker_count = std::min(count, kSpeakers);
    for (uint32_t i = 0; i < p->speaker_count; i++)
        p->speakers[i] = list[i];
    dsnd_apply(p);
    return 1;
}

int32_t ds_set_speaker_volumes(SoundTrack* t, const uint32_t* list, const uint32_t* volumes, uint32_t count)
{
    DsndPart* p = part(t);
    p->volume_count = std::min(count, kSpeakers);
    for (uint32_t i = 0; i < p->volume_count; i++) {
        p->speakers[i] = list[i];
        p->speaker_volumes[i] = volumes[i];
        p->speaker_attenuations[i] = dsnd_attenuation(static_cast<int32_t>(std::min<uint32_t>(volumes[i], 32767)));
    }
    dsnd_apply(p);
    return 1;
}

int32_t ds_queued(SoundTrack* t, uint32_t* bytes)
{
    DsndPart* p = part(t);
    *bytes = 0;
    if (!t->device_on || !p->buffer)
        return 0;
    uint32_t play = p->last_play_cursor, write = 0;
    if (p->playing && !p->paused)
        dsnd_get_positions(p, &play, &write);
    const uint64_t played = p->played_total + (play + p->buffer_size - p->last_play_cursor) % p->buffer_size;
    *bytes = p->written_total > played ? static_cast<uint32_t>(p->written_total - played) : 0;
    return p->playing && !p->paused ? 1 : 0;
}

} // namespace

int32_t dsnd_attenuation(int32_t volume)
{
    if (volume <= 0)
        return -10000;
    volume = std::min(volume, 32767);
    const double att = std::round(3333.33 * std::log10(volume / 32767.0));
    return static_cast<int32_t>(std::max(att, -10000.0));
}

SndOpenFn dsnd_driver_entry(void* object)
{
    // A device object in use by open tracks stays; otherwise the given one
    // (or none, to open our own) is recorded.
    if (g_uses == 0) {
        g_object = static_cast<PlatSoundDevice*>(object);
        g_owned = object == nullptr;
    }
    // The system's sound support is loaded by the platform on first use.
    if (!dsnd_init())
        return nullptr;
    dsnd_release_use();
    return dsnd_open;
}

int32_t dsnd_open(SoundTrack* t, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t, VideoStream* s)
{
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    if (!dsnd_init())
        return 0;
    DsndPart* p = part(t);
    const uint64_t per_second = static_cast<uint64_t>(bits / 8) * channels * rate;
    p->rate = t->rate = rate;
    p->bits = t->bits = bits;
    p->channels = t->channels = channels;
    p->buffer_size = static_cast<uint32_t>((per_second * DSND_BUFFER_MS / 1000 + 1023) & ~1023ull);
    p->chunk = static_cast<uint32_t>((per_second * 50 / 1000 + 255) & ~255ull);
    p->full_mark = static_cast<uint32_t>(static_cast<uint64_t>(p->buffer_size) * 90 / 100);
    p->stall_ms = 540;
    t->underrun = 0;
    const PlatWaveFormat format{rate, bits, channels};
    if (g_may_set_format) {
        // The first track decides the format the device mixes in.
        plat_sound_device_set_format(g_object, &format);
        g_may_set_format = false;
    }
    if (p->buffer_size == 0 || plat_sbuf_create(g_object, &format, p->buffer_size, &p->buffer) != PLAT_SOUND_OK) {
        // The use taken above goes back, so a refused track cannot keep
        // the device object open.
        p->buffer = nullptr;
        dsnd_release_use();
        return 0;
    }
    t->min_feed = bits == 8 ? 2 * p->chunk : p->chunk;
    t->latency_ms = plat_sound_output_latency_ms();
    p->volume = p->pan = 32767;
    p->speaker_count = p->volume_count = 0;
    dsnd_apply(p);
    dsnd_fill_silence(p, p->buffer_size, 0);
    p->write_offset = 0;
    p->playing = 0;
    p->paused = 0;
    p->stream = s && s->rate_num ? s : nullptr;
    p->preroll = preroll_bytes(p);
    p->next_bytes = p->preroll;
    t->device_on = 1;
    t->driver = SoundDriver{ds_ready, ds_lock,  ds_commit,       ds_set_volume,          ds_set_pan, ds_pause,
                            ds_set_on, ds_close, ds_set_speakers, ds_set_speaker_volumes, ds_queued};
    return 1;
}

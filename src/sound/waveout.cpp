#include "sound/waveout.h"

#include "base/mem.h"
#include "base/timer.h"
#include "core/stream.h"
#include "platform/clock.h"
#include "platform/sound_device.h"

#include <algorithm>
#include <cstring>

namespace {

struct WoutPart {
    uint32_t volume;
    uint32_t pan;
    uint32_t started;
    uint32_t paused;
    int32_t next_header;
    int32_t last_header;
    uint32_t written;
    uint32_t start_bytes;
    const VideoStream* stream; // for the sound left to play when the output starts again
    uint32_t chunk;
    uint64_t submitted; // bytes handed to the queue since it opened
    PlatWaveQueue* device;
    PlatWaveHeader** headers;
    uint8_t* memory;
};
static_assert(sizeof(WoutPart) <= sizeof(SoundTrack::driver_part));

WoutPart* part(SoundTrack* t)
{
    return reinterpret_cast<WoutPart*>(t->driver_part);
}

bool done(const WoutPart* p, int32_t i)
{
    return (plat_wave_flags(p->headers[i]) & PLAT_WHDR_DONE) != 0;
}

void wout_write(WoutPart* p, int32_t i, uint32_t n)
{
    PlatWaveHeader* h = p->headers[i];
    h->length = n;
    p->submitted += n;
    plat_wave_set_flags(h, 0, PLAT_WHDR_DONE);
    plat_wq_write(p->device, h);
}

// An empty queue collecting from the start again: half a second, or all the
// sound there is left when that is less (a seek near the end), so the output
// never waits for sound that will not come.
void restart_counts(SoundTrack* t)
{
    WoutPart* p = part(t);
    const uint64_t per_second = static_cast<uint64_t>(t->rate) * t->bits * t->channels / 8;
    const uint64_t left = snd_bytes_left(p->stream, per_second);
    const uint64_t half = (per_second * 1000 / 2000 + 31) & ~31ull;
    p->start_bytes = static_cast<uint32_t>(std::max<uint64_t>(std::min(half, left), 1));
    p->next_header = p->last_header = -1;
    p->started = 0;
    p->written = 0;
    p->submitted = 0;
}

bool wout_start(SoundTrack* t)
{
    WoutPart* p = part(t);
    const uint64_t per_second_1000 = static_cast<uint64_t>(t->rate) * t->bits * t->channels / 8 * 1000;
    p->chunk = static_cast<uint32_t>((per_second_1000 / 16000 + 31) & ~31ull);
    restart_counts(t);

    // One block: the 16 data areas, the 16 header pointers, the 16 headers.
    const size_t areas = static_cast<size_t>(p->chunk) * WOUT_HEADERS;
    p->memory = static_cast<uint8_t*>(
        mem_alloc(areas + WOUT_HEADERS * (sizeof(PlatWaveHeader*) + sizeof(PlatWaveHeader))));
    if (!p->memory || p->chunk == 0) {
        mem_free(p->memory);
        p->memory = nullptr;
        return false;
    }
    p->headers = reinterpret_cast<PlatWaveHeader**>(p->memory + areas);
    auto* records = reinterpret_cast<PlatWaveHeader*>(p->memory + areas + WOUT_HEADERS * sizeof(PlatWaveHeader*));
    for (uint32_t i = 0; i < WOUT_HEADERS; i++) {
        p->headers[i] = &records[i];
        std::memset(&records[i], 0, sizeof records[i]);
        records[i].data = p->memory + i * p->chunk;
    }
    std::memset(p->memory, t->bits == 16 ? 0 : 128, areas);

    const PlatWaveFormat format{t->rate, t->bits, t->channels};
    if (plat_wq_open(&format, &p->device) != PLAT_SOUND_OK) {
        p->device = nullptr;
        mem_free(p->memory);
        p->memory = nullptr;
        p->headers = nullptr;
        return false;
    }
    for (uint32_t i = 0; i < WOUT_HEADERS; i++) {
        p->headers[i]->length = p->chunk;
        plat_wq_prepare(p->device, p->headers[i]);
        // A header that is done counts as free.
        plat_wave_set_flags(p->headers[i], PLAT_WHDR_DONE, 0);
    }
    return true;
}

void wout_stop(SoundTrack* t)
{
    WoutPart* p = part(t);
    if (p->device) {
        plat_wq_reset(p->device);
        for (uint32_t i = 0; i < WOUT_HEADERS; i++) {
            p->headers[i]->length = p->chunk;
            plat_wq_unprepare(p->device, p->headers[i]);
            plat_wave_set_flags(p->headers[i], PLAT_WHDR_DONE, 0);
        }
        plat_wq_close(p->device);
        p->device = nullptr;
    }
    mem_free(p->memory);
    p->memory = nullptr;
    p->headers = nullptr;
}

void wout_apply_volume(WoutPart* p)
{
    uint32_t left, right;
    if (p->pan <= 32767) {
        left = p->volume;
        right = p->volume * p->pan / 32767;
    } else {
        right = p->volume;
        left = p->volume * (65536 - p->pan) / 32769;
    }
    if (p->device)
        plat_wq_set_volume(p->device, left | right << 16);
}

int32_t wo_ready(SoundTrack* t)
{
    WoutPart* p = part(t);
    if (p->paused || !t->device_on || !p->headers)
        return 0;
    if (p->started) {
        bool all_done = true;
        for (uint32_t i = 0; i < WOUT_HEADERS && all_done; i++)
            all_done = done(p, static_cast<int32_t>(i));
        if (all_done) {
            // The output ran dry: collect again before submitting.
            t->underrun = 1;
            p->started = 0;
            p->written = 0;
            p->last_header = -1;
            p->next_header = -1;
        }
    }
    int32_t candidate = (p->last_header + 1) % static_cast<int32_t>(WOUT_HEADERS);
    if (!done(p, candidate)) {
        candidate = -1;
        for (uint32_t i = 0; i < WOUT_HEADERS && candidate < 0; i++)
            if (done(p, static_cast<int32_t>(i)))
                candidate = static_cast<int32_t>(i);
        if (candidate < 0)
            return 0;
    }
    p->next_header = candidate;
    return 1;
}

int32_t wo_lock(SoundTrack* t, uint8_t** dst, uint32_t* bytes)
{
    WoutPart* p = part(t);
    if (p->next_header < 0)
        return 0;
    *dst = p->headers[p->next_header]->data;
    *bytes = p->chunk;
    return 1;
}

int32_t wo_commit(SoundTrack* t, uint32_t n)
{
    WoutPart* p = part(t);
    if (p->next_header < 0)
        return 0;
    n = std::min(n, p->chunk);
    p->last_header = p->next_header;
    p->next_header = -1;
    p->written += n;
    if (p->started) {
        wout_write(p, p->last_header, n);
    } else {
        // While collecting, each header keeps the length it was filled to,
        // so a short last one does not play what an earlier round left in
        // the rest of its area. A collected header is busy: its done flag
        // goes, so it is never handed out again before it has played, and
        // once all of them are filled they go out however little they hold.
        p->headers[p->last_header]->length = n;
        plat_wave_set_flags(p->headers[p->last_header], 0, PLAT_WHDR_DONE);
        if (p->written >= p->start_bytes || p->last_header + 1 == static_cast<int32_t>(WOUT_HEADERS)) {
            p->started = 1;
            for (int32_t i = 0; i <= p->last_header; i++)
                wout_write(p, i, p->headers[i]->length);
        }
    }
    return 1;
}

int32_t wo_set_volume(SoundTrack* t, uint32_t v)
{
    WoutPart* p = part(t);
    v = std::min<uint32_t>(v, 65535);
    p->volume = (v + 1) * 32767 / 65536;
    wout_apply_volume(p);
    return 1;
}

int32_t wo_set_pan(SoundTrack* t, uint32_t pan)
{
    WoutPart* p = part(t);
    p->pan = std::min<uint32_t>(pan, 65536);
    wout_apply_volume(p);
    return 1;
}

int32_t wo_pause(SoundTrack* t, int32_t on)
{
    WoutPart* p = part(t);
    if (on) {
        if (p->device)
            plat_wq_pause(p->device);
        p->paused = 1;
    } else {
        if (p->device) {
            plat_wq_restart(p->device);
            // The output takes the queue again at its next period: until its
            // position moves the sound stands still, and a picture clock
            // restarted now would run ahead of it. A queue with nothing
            // waiting, or an output that does not move, is not waited for
            // longer than a few periods.
            uint64_t from = 0, at = 0;
            plat_wq_position(p->device, &from);
            const uint32_t began = timer_ms();
            while (p->started && p->submitted > from && timer_ms() - began < 100) {
                plat_wq_position(p->device, &at);
                if (at != from)
                    break;
                plat_sleep(1);
            }
        }
        p->paused = 0;
    }
    return static_cast<int32_t>(p->paused);
}

int32_t wo_set_on(SoundTrack* t, int32_t on)
{
    // The queue stays open while the output is off (a seek, a
    // resynchronisation): a reset empties it, and closing it would close and
    // open the system's device each time, whose start takes a period or more
    // of its own that the picture's clock could not see.
    WoutPart* p = part(t);
    if (on && !t->device_on) {
        if (p->device) {
            restart_counts(t);
            t->device_on = 1;
        } else if (wout_start(t)) {
            t->device_on = 1;
        }
    } else if (!on && t->device_on) {
        plat_wq_reset(p->device);
        for (uint32_t i = 0; i < WOUT_HEADERS; i++) {
            p->headers[i]->length = p->chunk;
            plat_wave_set_flags(p->headers[i], PLAT_WHDR_DONE, 0);
        }
        t->device_on = 0;
        return 0;
    }
    return static_cast<int32_t>(t->device_on);
}

int32_t wo_close(SoundTrack* t)
{
    wout_stop(t);
    t->device_on = 0;
    return 1;
}

int32_t wo_queued(SoundTrack* t, uint32_t* bytes)
{
    WoutPart* p = part(t);
    *bytes = 0;
    if (!t->device_on || !p->device)
        return 0;
    uint64_t position = 0;
    plat_wq_position(p->device, &position);
    // What the queue holds, and what is collected but not yet handed over.
    const uint64_t held = (p->submitted > position ? p->submitted - position : 0) + (p->started ? 0 : p->written);
    *bytes = static_cast<uint32_t>(std::min<uint64_t>(held, 0xFFFFFFFFu));
    return p->started && !p->paused ? 1 : 0;
}

} // namespace

SndOpenFn wout_driver_entry(void*)
{
    return wout_open;
}

int32_t wout_open(SoundTrack* t, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t, VideoStream* s)
{
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    WoutPart* p = part(t);
    t->underrun = 0;
    t->bits = bits;
    t->rate = rate;
    t->channels = channels;
    p->stream = s && s->rate_num ? s : nullptr;
    p->volume = 32767;
    p->pan = 32767;
    p->paused = 0;
    t->device_on = 1;
    t->driver = SoundDriver{wo_ready, wo_lock,  wo_commit, wo_set_volume, wo_set_pan, wo_pause,
                            wo_set_on, wo_close, nullptr,   nullptr,       wo_queued};
    if (!wout_start(t)) {
        t->device_on = 0;
        return 0;
    }
    t->min_feed = bits == 16 ? p->chunk : 2 * p->chunk;
    t->latency_ms = plat_sound_output_latency_ms();
    return 1;
}

/*
 * A sound driver that writes a track's samples as a WAV stream into the SoundCapture set through
 * capture_driver_entry instead of playing them. cap_open claims that one target for one track,
 * emits a header with an unknown length and installs the callbacks. Each lock hands out the
 * staging chunk and each commit appends what was filled to memory or the file. cap_close writes
 * the header again with the real data size and releases the target, so another track can open.
 */
#include "sound/capture.h"

#include "audio/wav_format.h"
#include "base/atomic.h"
#include "base/mem.h"

#include <cstring>

namespace {

SoundCapture* g_target;

struct CapturePart {
    SoundCapture* target;
    uint8_t* staging; // chunk_bytes, what lock hands out
    uint32_t paused; // atomic: pause runs without the sound lock, ready on the worker
    uint64_t header_at; // offset of the WAV header in memory output
};
// The per-track state lives inside the track's own driver_part storage, which must be large
// enough.
static_assert(sizeof(CapturePart) <= sizeof(SoundTrack::driver_part));

CapturePart* part(SoundTrack* t)
{
    return reinterpret_cast<CapturePart*>(t->driver_part);
}

void emit(SoundCapture* c, const uint8_t* data, uint32_t bytes)
{
    if (c->memory)
        c->memory->insert(c->memory->end(), data, data + bytes);
    else if (c->file != PLAT_NO_FILE && !plat_file_write(c->file, data, bytes))
        c->write_failed = 1;
}

// Paused is read atomically because pause runs without the sound lock while readiness is polled on
// the worker.
int32_t cap_ready(SoundTrack* t)
{
    return t->device_on && !atomic_load_u32(&part(t)->paused);
}

// Always the whole staging chunk, so the caller never gets a partial buffer.
int32_t cap_lock(SoundTrack* t, uint8_t** dst, uint32_t* bytes)
{
    CapturePart* p = part(t);
    *dst = p->staging;
    *bytes = p->target->chunk_bytes;
    return 1;
}

int32_t cap_commit(SoundTrack* t, uint32_t bytes)
{
    CapturePart* p = part(t);
    // A commit larger than the chunk is cut to it, so no bytes past the staging buffer are
    // emitted.
    if (bytes > p->target->chunk_bytes)
        bytes = p->target->chunk_bytes;
    emit(p->target, p->staging, bytes);
    p->target->bytes_written += bytes;
    p->target->commits++;
    return 1;
}

int32_t cap_ignore(SoundTrack*, uint32_t)
{
    return 1;
}

int32_t cap_pause(SoundTrack* t, int32_t on)
{
    atomic_store_u32(&part(t)->paused, on != 0);
    return on != 0;
}

int32_t cap_set_on(SoundTrack* t, int32_t on)
{
    // fail_set_on keeps the device off whatever is asked.
    t->device_on = on && !part(t)->target->fail_set_on;
    return static_cast<int32_t>(t->device_on);
}

int32_t cap_close(SoundTrack* t)
{
    CapturePart* p = part(t);
    SoundCapture* c = p->target;
    if (!c)
        return 0;
    // Counts above 0xFFFFFFFF - 36 are written as 0xFFFFFFFF in the final header.
    const uint32_t data = c->bytes_written > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : static_cast<uint32_t>(c->bytes_written);
    uint8_t header[WAV_HEADER_SIZE];
    wav_header(header, c->rate, c->channels, c->bits, data);
    // Memory output is patched in place at header_at; file output seeks to the start, rewrites the
    // header and returns to the end.
    if (c->memory && c->memory->size() >= p->header_at + WAV_HEADER_SIZE) {
        std::memcpy(c->memory->data() + p->header_at, header, WAV_HEADER_SIZE);
    } else if (c->file != PLAT_NO_FILE && plat_file_tell(c->file) >= 0) {
        const int64_t end = plat_file_tell(c->file);
        if (plat_file_seek(c->file, 0)) {
            if (!plat_file_write(c->file, header, WAV_HEADER_SIZE))
                c->write_failed = 1;
            plat_file_seek(c->file, static_cast<uint64_t>(end));
        }
    }
    mem_free(p->staging);
    // Clearing track releases the target, since cap_open refuses a target that already has one.
    c->track = nullptr;
    t->device_on = 0;
    p->target = nullptr;
    return 1;
}

int32_t cap_open(SoundTrack* t, uint32_t rate, uint32_t bits, uint32_t channels, uint32_t, VideoStream*)
{
    // Zeroed first, so a refused open leaves no stale driver state in the track.
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    SoundCapture* c = g_target;
    // Only one track at a time, and only with a nonzero chunk size and no forced failure.
    if (!c || c->fail_open || c->track || c->chunk_bytes == 0)
        return 0;
    CapturePart* p = part(t);
    p->staging = static_cast<uint8_t*>(mem_alloc(c->chunk_bytes));
    if (!p->staging)
        return 0;
    p->target = c;
    c->track = t;
    c->rate = rate;
    c->bits = bits;
    c->channels = channels;
    c->bytes_written = 0;
    c->commits = 0;
    t->driver = SoundDriver{cap_ready, cap_lock, cap_commit, cap_ignore, cap_ignore, cap_pause, cap_set_on,
                            cap_close, nullptr, nullptr,
                            nullptr}; // no position: everything is taken the moment it is offered
    t->min_feed = c->min_feed;
    t->feed_mask = c->feed_mask;
    t->rate = rate;
    t->bits = bits;
    t->channels = channels;
    t->device_on = 1;
    // The header goes first with "length unknown"; close writes the real sizes.
    uint8_t header[WAV_HEADER_SIZE];
    wav_header(header, rate, channels, bits, 0xFFFFFFFFu);
    // Memory output may already hold earlier bytes, so the header's offset is recorded for close
    // to patch.
    p->header_at = c->memory ? c->memory->size() : 0;
    emit(c, header, WAV_HEADER_SIZE);
    return 1;
}

} // namespace

SndOpenFn capture_driver_entry(void* argument)
{
    // A null argument yields no open function.
    g_target = static_cast<SoundCapture*>(argument);
    return g_target ? cap_open : nullptr;
}

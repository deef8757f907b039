// The test sound device (see sound_test.h). The output is computed lazily:
// every call first brings each voice up to the platform clock, playing the
// bytes its cursor passed since the last call. One recursive lock guards it
// all and is held from a buffer lock to its unlock, so the output never
// reads memory the caller is writing.
#include "platform/clock.h"
#include "platform/sound_backend.h"
#include "platform/sound_test.h"

#include <deque>
#include <memory>
#include <mutex>

namespace {

// A device handle carries no state of its own; opening and closing only move g_devices_open.
struct TestDevice : PlatSoundDevice {
};

// ring holds the buffer's bytes and is what lock hands out; play_pos is the play cursor, an offset
// into ring that wraps at its size.
struct TestBuffer : PlatSoundBuffer {
    // Index into g_voices. It stays valid because voices are only appended, and removed only by
    // plat_test_sound_reset.
    uint32_t voice = 0;
    std::vector<uint8_t> ring;
    uint32_t play_pos = 0;
};

struct TestQueue : PlatWaveQueue {
    uint32_t voice = 0;
    // Headers waiting or playing, in play order; the front one is the one the output is reading.
    std::deque<PlatWaveHeader*> headers;
    uint32_t head_offset = 0; // bytes of the first header already played
};

// One per opened buffer or queue. It outlives its handle: closing nulls buffer or queue but keeps
// the record for the test to read.
struct VoiceState {
    PlatTestVoice record;
    TestBuffer* buffer = nullptr;
    TestQueue* queue = nullptr;
    uint64_t total = 0;        // bytes played since the open (queues: since the reset)
    // The output's progress is anchor_total plus the elapsed time times the rate. anchor_time may
    // lie in the future (start delay, stall), and until then nothing plays.
    uint32_t anchor_time = 0;  // the output's progress is counted from here...
    uint64_t anchor_total = 0; // ...where it had played this much
};

// Recursive because t_sbuf_lock keeps it held until t_sbuf_unlock, and the same thread may call
// other entry points in between without deadlocking.
std::recursive_mutex g_lock;
PlatTestSoundFaults g_faults;
uint32_t g_speed = 100;
// plat_test_sound_reset leaves this count unchanged.
uint32_t g_devices_open;
uint32_t g_format_sets;
PlatWaveFormat g_mix_format;
// Held through unique_ptr so each record keeps its address as the vector grows;
// plat_test_sound_voice hands out pointers to them.
std::vector<std::unique_ptr<VoiceState>> g_voices;

uint32_t frame_bytes(const PlatWaveFormat& f)
{
    // For example, 16-bit stereo gives 2 * 2 = 4 bytes and 8-bit mono gives 1.
    return f.bits / 8 * f.channels;
}

uint64_t bytes_per_second(const VoiceState& v)
{
    // A buffer runs at its current frequency (set_frequency changes it), a queue at its format's
    // rate. For example, 44100 Hz 16-bit stereo gives 176400 bytes a second.
    const uint32_t rate = v.record.queue ? v.record.format.rate : v.record.frequency;
    return static_cast<uint64_t>(rate) * frame_bytes(v.record.format);
}

bool running(const VoiceState& v)
{
    return v.record.open && v.record.playing;
}

void anchor(VoiceState& v, uint32_t now)
{
    v.anchor_time = now;
    v.anchor_total = v.total;
}

// Copies n bytes from the ring into the record, wrapping at the end. For example, with size 1000,
// play_pos 900 and n 250, it plays pieces of 100 and 150 and leaves play_pos at 150.
void play_buffer(VoiceState& v, uint64_t n)
{
    TestBuffer* b = v.buffer;
    const uint32_t size = static_cast<uint32_t>(b->ring.size());
    while (n > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(n, size - b->play_pos));
        // Silence is the midpoint for 8-bit samples (128) and zero for 16-bit.
        if (v.record.lost) // the memory is gone: the output goes on, silent
            v.record.played.insert(v.record.played.end(), piece, v.record.format.bits == 8 ? 128 : 0);
        else
            v.record.played.insert(v.record.played.end(), b->ring.begin() + b->play_pos,
                                   b->ring.begin() + b->play_pos + piece);
        b->play_pos = (b->play_pos + piece) % size;
        v.total += piece;
        n -= piece;
    }
}

// Plays up to n bytes of queued headers; returns false when the queue ran dry.
bool play_queue(VoiceState& v, uint64_t n)
{
    TestQueue* q = v.queue;
    while (n > 0 && !q->headers.empty()) {
        PlatWaveHeader* h = q->headers.front();
        // A piece never crosses a header's end, so each header's done flag is raised exactly when
        // its last byte is copied.
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(n, h->length - q->head_offset));
        v.record.played.insert(v.record.played.end(), h->data + q->head_offset, h->data + q->head_offset + piece);
        q->head_offset += piece;
        v.total += piece;
        n -= piece;
        if (q->head_offset >= h->length) {
            q->headers.pop_front();
            q->head_offset = 0;
            // Sets DONE and clears INQUEUE, the reverse of what t_wq_write does on queuing.
            plat_wave_set_flags(h, PLAT_WHDR_DONE, PLAT_WHDR_INQUEUE);
        }
    }
    return !q->headers.empty();
}

void advance(VoiceState& v, uint32_t now)
{
    if (!running(v)) {
        anchor(v, now);
        return;
    }
    // Signed difference, so an anchor in the future (start delay or stall) gives dt <= 0 and the
    // cursors stand still; it also survives tick-count wraparound.
    const int32_t dt = static_cast<int32_t>(now - v.anchor_time);
    if (dt <= 0)
        return; // stalled
    const uint32_t align = frame_bytes(v.record.format);
    // Counted from the anchor rather than added up call by call, so rounding never accumulates.
    // 100000 is 1000 ms times 100 percent. For example, dt 100 ms at 176400 B/s and speed 100
    // gives 17640 bytes; at speed 50 it gives 8820.
    uint64_t target = v.anchor_total + static_cast<uint64_t>(dt) * bytes_per_second(v) * g_speed / 100000;
    // Rounds down to whole frames so the cursor never stops inside a sample.
    target -= target % align;
    if (target <= v.total)
        return;
    if (v.buffer) {
        play_buffer(v, target - v.total);
    } else if (!play_queue(v, target - v.total)) {
        anchor(v, now); // nothing to play: the time that passed is lost
    }
}

// A stop comes within a period the output has already taken: the rest of
// it is played, as a real output plays what it was handed.
void play_rest_of_period(VoiceState& v)
{
    // Must run before playing is cleared, since a stopped voice counts as not running and would
    // play nothing here.
    if (!running(v) || g_faults.period_ms == 0)
        return;
    const uint32_t align = frame_bytes(v.record.format);
    // Periods are counted from the anchor, that is from the last play, restart, frequency change
    // or queue start.
    uint64_t period = bytes_per_second(v) * g_faults.period_ms / 1000;
    period -= period % align;
    if (period == 0 || v.total < v.anchor_total)
        return;
    // For example, period_ms 20 at 176400 B/s gives 3528 bytes. If 5000 bytes have played since
    // the anchor, 5000 % 3528 = 1472, so rest = 2056. Exactly on a boundary, the outer % makes
    // rest 0.
    const uint64_t rest = (period - (v.total - v.anchor_total) % period) % period;
    if (v.buffer)
        play_buffer(v, rest);
    else
        play_queue(v, rest);
}

void advance_all(uint32_t now)
{
    for (auto& v : g_voices)
        advance(*v, now);
}

VoiceState& voice_of(const TestBuffer* b)
{
    return *g_voices[b->voice];
}

VoiceState& voice_of(const TestQueue* q)
{
    return *g_voices[q->voice];
}

bool format_ok(const PlatWaveFormat* f)
{
    // Accepts only 8- or 16-bit, mono or stereo, at 100 to 200000 Hz.
    return (f->bits == 8 || f->bits == 16) && (f->channels == 1 || f->channels == 2) && f->rate >= 100 &&
           f->rate <= 200000;
}

// refuse_open is tested first, so it wins over any format refusal. Callers test the result as a
// boolean in their if-initialiser, which relies on PLAT_SOUND_OK being zero.
int32_t refusal(const PlatWaveFormat* f)
{
    if (g_faults.refuse_open)
        return PLAT_SOUND_NO_DEVICE;
    if (g_faults.refuse_format || !format_ok(f))
        return PLAT_SOUND_BAD_FORMAT;
    return PLAT_SOUND_OK;
}

VoiceState& new_voice(const PlatWaveFormat* f, bool queue)
{
    auto v = std::make_unique<VoiceState>();
    v->record.queue = queue;
    v->record.open = true;
    v->record.format = *f;
    // Starts at the format rate; buffers start stopped and queues are set playing by t_wq_open.
    v->record.frequency = f->rate;
    v->anchor_time = plat_tick_count();
    g_voices.push_back(std::move(v));
    return *g_voices.back();
}

// ---- device objects

PlatSoundDevice* t_device_open()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (g_faults.refuse_device)
        return nullptr;
    g_devices_open++;
    return new TestDevice{};
}

void t_device_close(PlatSoundDevice* handle)
{
    auto* d = static_cast<TestDevice*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_devices_open--;
    delete d;
}

int32_t t_device_cooperate(PlatSoundDevice*)
{
    return g_faults.refuse_cooperate ? PLAT_SOUND_ERROR : PLAT_SOUND_OK;
}

int32_t t_device_set_format(PlatSoundDevice*, const PlatWaveFormat* f)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!format_ok(f))
        return PLAT_SOUND_BAD_FORMAT;
    // Only an accepted format is recorded and counted.
    g_mix_format = *f;
    g_format_sets++;
    return PLAT_SOUND_OK;
}

// ---- looping buffers

int32_t t_sbuf_create(PlatSoundDevice*, const PlatWaveFormat* f, uint32_t bytes, PlatSoundBuffer** out)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (const int32_t r = refusal(f))
        return r;
    // The size must be whole frames: 1001 bytes of 16-bit stereo is refused.
    if (bytes % frame_bytes(*f) != 0)
        return PLAT_SOUND_ERROR;
    VoiceState& v = new_voice(f, false);
    v.record.size = bytes;
    v.buffer = new TestBuffer;
    v.buffer->voice = static_cast<uint32_t>(g_voices.size() - 1);
    // Bytes never written play as 0x55, which differs from the silence of either sample width.
    v.buffer->ring.assign(bytes, 0x55);
    *out = v.buffer;
    return PLAT_SOUND_OK;
}

void t_sbuf_release(PlatSoundBuffer* handle)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(b);
    // Plays up to now before closing, so the record holds everything heard until the release.
    advance(v, plat_tick_count());
    v.record.open = false;
    v.record.playing = false;
    v.buffer = nullptr;
    delete b;
}

int32_t t_sbuf_play(PlatSoundBuffer* handle)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(b);
    // A lost buffer is refused before anything advances.
    if (v.record.lost)
        return PLAT_SOUND_LOST;
    const uint32_t now = plat_tick_count();
    advance(v, now);
    // Playing an already-playing buffer leaves its timing alone and only counts the call in plays.
    if (!v.record.playing)
        v.anchor_time = now + g_faults.start_delay_ms; // the cursors stand still until then
    v.record.playing = true;
    v.record.plays++;
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_stop(PlatSoundBuffer* handle)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(b);
    // Order matters: first catch up with the clock, then finish the period under way, and only
    // then mark the buffer stopped.
    advance(v, plat_tick_count());
    play_rest_of_period(v);
    v.record.playing = false;
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_status(PlatSoundBuffer* handle, uint32_t* status)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    const VoiceState& v = voice_of(b);
    *status = (v.record.playing ? PLAT_SBUF_PLAYING | PLAT_SBUF_LOOPING : 0u) | (v.record.lost ? PLAT_SBUF_LOST : 0u);
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_set_position(PlatSoundBuffer* handle, uint32_t offset)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(b);
    advance(v, plat_tick_count());
    const uint32_t align = frame_bytes(v.record.format);
    // The offset wraps at the size and rounds down to a frame. For example, with 1000 bytes of
    // 16-bit stereo, offset 1007 becomes 4.
    b->play_pos = offset % v.record.size / align * align;
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_get_position(PlatSoundBuffer* handle, uint32_t* play, uint32_t* write)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(b);
    advance(v, plat_tick_count());
    *play = b->play_pos;
    uint32_t lead = 0;
    if (v.record.playing) {
        const uint32_t align = frame_bytes(v.record.format);
        // For example, 176400 B/s with write_lead_ms 10 gives 1764 bytes. A stopped buffer has no
        // lead, so write equals play.
        lead = static_cast<uint32_t>(bytes_per_second(v) * g_faults.write_lead_ms / 1000) / align * align;
    }
    *write = (b->play_pos + lead) % v.record.size;
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_lock(PlatSoundBuffer* handle, uint32_t offset, uint32_t bytes, uint8_t** r1, uint32_t* n1, uint8_t** r2,
                    uint32_t* n2)
{
    auto* b = static_cast<TestBuffer*>(handle);
    // Taken by hand rather than with a guard because a successful lock keeps holding it; each
    // failure path releases it before returning.
    g_lock.lock();
    VoiceState& v = voice_of(b);
    const uint32_t size = v.record.size;
    int32_t r = PLAT_SOUND_OK;
    if (v.record.lost)
        r = PLAT_SOUND_LOST;
    else if (offset >= size || bytes > size)
        r = PLAT_SOUND_ERROR;
    if (r != PLAT_SOUND_OK) {
        g_lock.unlock();
        return r;
    }
    advance(v, plat_tick_count());
    *r1 = b->ring.data() + offset;
    *n1 = std::min(bytes, size - offset);
    if (bytes > *n1) {
        *r2 = b->ring.data();
        *n2 = bytes - *n1;
    }
    return PLAT_SOUND_OK; // the lock stays held until the unlock
}

int32_t t_sbuf_unlock(PlatSoundBuffer*, uint8_t*, uint32_t, uint8_t*, uint32_t)
{
    // Releases the one acquisition left held by a successful t_sbuf_lock, so it must be paired
    // with exactly one such lock.
    g_lock.unlock();
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_restore(PlatSoundBuffer* handle)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(b);
    // Plays the lost stretch as silence up to now, then re-anchors. The ring was never cleared, so
    // the contents come back.
    advance(v, plat_tick_count());
    v.record.lost = false;
    anchor(v, plat_tick_count());
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_set_volume(PlatSoundBuffer* handle, int32_t attenuation)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Attenuation must lie between -10000 and 0, and pan (below) between -10000 and 10000.
    if (attenuation > 0 || attenuation < -10000)
        return PLAT_SOUND_ERROR;
    voice_of(b).record.volume = attenuation;
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_set_pan(PlatSoundBuffer* handle, int32_t pan)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (pan > 10000 || pan < -10000)
        return PLAT_SOUND_ERROR;
    voice_of(b).record.pan = pan;
    return PLAT_SOUND_OK;
}

int32_t t_sbuf_set_frequency(PlatSoundBuffer* handle, uint32_t rate)
{
    auto* b = static_cast<TestBuffer*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(b);
    advance(v, plat_tick_count());
    v.record.frequency = rate;
    // Re-anchoring makes the old rate apply up to now and the new one from here on.
    anchor(v, plat_tick_count());
    return PLAT_SOUND_OK;
}

// ---- header queues

int32_t t_wq_open(const PlatWaveFormat* f, PlatWaveQueue** out)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (const int32_t r = refusal(f))
        return r;
    VoiceState& v = new_voice(f, true);
    // A queue opens unpaused but plays nothing until a header is written.
    v.record.playing = true;
    v.queue = new TestQueue;
    v.queue->voice = static_cast<uint32_t>(g_voices.size() - 1);
    *out = v.queue;
    return PLAT_SOUND_OK;
}

int32_t t_wq_close(PlatWaveQueue* handle)
{
    auto* q = static_cast<TestQueue*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(q);
    advance(v, plat_tick_count());
    // Headers still waiting keep the queue open; the record stays open too.
    if (!q->headers.empty())
        return PLAT_SOUND_ERROR; // still playing: reset first
    v.record.open = false;
    v.queue = nullptr;
    delete q;
    return PLAT_SOUND_OK;
}

int32_t t_wq_prepare(PlatWaveQueue*, PlatWaveHeader* h)
{
    plat_wave_set_flags(h, PLAT_WHDR_PREPARED, 0);
    return PLAT_SOUND_OK;
}

int32_t t_wq_unprepare(PlatWaveQueue*, PlatWaveHeader* h)
{
    // A header still in the queue cannot be unprepared.
    if (plat_wave_flags(h) & PLAT_WHDR_INQUEUE)
        return PLAT_SOUND_ERROR;
    plat_wave_set_flags(h, 0, PLAT_WHDR_PREPARED);
    return PLAT_SOUND_OK;
}

int32_t t_wq_write(PlatWaveQueue* handle, PlatWaveHeader* h)
{
    auto* q = static_cast<TestQueue*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    const uint32_t flags = plat_wave_flags(h);
    // Only a prepared header that is not already queued may be written.
    if (!(flags & PLAT_WHDR_PREPARED) || (flags & PLAT_WHDR_INQUEUE))
        return PLAT_SOUND_ERROR;
    VoiceState& v = voice_of(q);
    advance(v, plat_tick_count());
    if (q->headers.empty())
        anchor(v, plat_tick_count()); // the output was idle: it starts with this header
    plat_wave_set_flags(h, PLAT_WHDR_INQUEUE, PLAT_WHDR_DONE);
    // An empty header is done at once and never enters the queue.
    if (h->length == 0) {
        plat_wave_set_flags(h, PLAT_WHDR_DONE, PLAT_WHDR_INQUEUE);
        return PLAT_SOUND_OK;
    }
    q->headers.push_back(h);
    return PLAT_SOUND_OK;
}

// Pause and restart: the queue plays on up to now, then stops or goes on.
int32_t set_queue_playing(PlatWaveQueue* handle, bool playing)
{
    auto* q = static_cast<TestQueue*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(q);
    // On a restart, advance sees a paused voice and re-anchors it to now, so the paused time plays
    // nothing.
    advance(v, plat_tick_count());
    if (!playing)
        play_rest_of_period(v);
    v.record.playing = playing;
    return PLAT_SOUND_OK;
}

int32_t t_wq_pause(PlatWaveQueue* handle)
{
    return set_queue_playing(handle, false);
}

int32_t t_wq_restart(PlatWaveQueue* handle)
{
    return set_queue_playing(handle, true);
}

int32_t t_wq_reset(PlatWaveQueue* handle)
{
    auto* q = static_cast<TestQueue*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(q);
    advance(v, plat_tick_count());
    // Every pending header, including one partly played, is marked done without its remaining
    // bytes being played.
    for (PlatWaveHeader* h : q->headers)
        plat_wave_set_flags(h, PLAT_WHDR_DONE, PLAT_WHDR_INQUEUE);
    q->headers.clear();
    q->head_offset = 0;
    // The position counts from the reset, as VoiceState's comment says.
    v.total = 0;
    anchor(v, plat_tick_count());
    return PLAT_SOUND_OK;
}

int32_t t_wq_position(PlatWaveQueue* handle, uint64_t* bytes)
{
    auto* q = static_cast<TestQueue*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    VoiceState& v = voice_of(q);
    advance(v, plat_tick_count());
    *bytes = v.total;
    return PLAT_SOUND_OK;
}

int32_t t_wq_set_volume(PlatWaveQueue* handle, uint32_t levels)
{
    auto* q = static_cast<TestQueue*>(handle);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    voice_of(q).record.levels = levels;
    return PLAT_SOUND_OK;
}

uint32_t t_output_latency_ms()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Only reported; the computed output does not use it.
    return g_faults.latency_ms;
}

const PlatSoundBackend kTestBackend = {
    "test",
    t_device_open,
    t_device_close,
    t_device_cooperate,
    t_device_set_format,
    t_sbuf_create,
    t_sbuf_release,
    t_sbuf_play,
    t_sbuf_stop,
    t_sbuf_status,
    t_sbuf_set_position,
    t_sbuf_get_position,
    t_sbuf_lock,
    t_sbuf_unlock,
    t_sbuf_restore,
    t_sbuf_set_volume,
    t_sbuf_set_pan,
    t_sbuf_set_frequency,
    t_wq_open,
    t_wq_close,
    t_wq_prepare,
    t_wq_unprepare,
    t_wq_write,
    t_wq_pause,
    t_wq_restart,
    t_wq_reset,
    t_wq_position,
    t_wq_set_volume,
    t_output_latency_ms,
    nullptr, // the output's position: the test output writes no file

};

} // namespace

const PlatSoundBackend* plat_sound_test_backend()
{
    return &kTestBackend;
}

PlatTestSoundFaults* plat_test_sound_faults()
{
    return &g_faults;
}

void plat_test_sound_reset()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Frees every VoiceState. Handles still open would then index into voices that are gone.
    g_voices.clear();
    g_faults = PlatTestSoundFaults{};
    g_speed = 100;
    g_format_sets = 0;
    g_mix_format = PlatWaveFormat{};
}

void plat_test_sound_update()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    advance_all(plat_tick_count());
}

void plat_test_sound_set_speed(uint32_t percent)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    const uint32_t now = plat_tick_count();
    advance_all(now);
    g_speed = percent;
    // Voices whose anchor lies in the future keep it, so a pending start delay or stall keeps its
    // full length.
    for (auto& v : g_voices)
        if (static_cast<int32_t>(v->anchor_time - now) <= 0)
            anchor(*v, now);
}

void plat_test_sound_stall(uint32_t ms)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    const uint32_t now = plat_tick_count();
    advance_all(now);
    for (auto& v : g_voices) {
        // Freezes playing voices until now + ms. A voice that is not running is re-anchored to now
        // at its next advance, and a t_sbuf_play in between sets its own anchor.
        v->anchor_time = now + ms;
        v->anchor_total = v->total;
    }
}

void plat_test_sound_lose_buffers()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    advance_all(plat_tick_count());
    // Only buffers are lost; queues play on.
    for (auto& v : g_voices)
        if (v->buffer)
            v->record.lost = true;
}

uint32_t plat_test_sound_voice_count()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return static_cast<uint32_t>(g_voices.size());
}

const PlatTestVoice* plat_test_sound_voice(uint32_t index)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (index >= g_voices.size())
        return nullptr;
    // Brings this one voice up to now so the returned record is current.
    advance(*g_voices[index], plat_tick_count());
    return &g_voices[index]->record;
}

uint32_t plat_test_sound_devices_open()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_devices_open;
}

uint32_t plat_test_sound_mix_format(PlatWaveFormat* format)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // format may be null when only the count of sets is wanted.
    if (format)
        *format = g_mix_format;
    return g_format_sets;
}

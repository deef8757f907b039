// The sound devices on SDL2 audio. One SDL device, opened when the first
// buffer or queue opens and closed when the last one closes, runs a small
// mixer: each period its callback pulls from every playing looping buffer
// and header queue (through an SDL_AudioStream where the voice's format or
// frequency differs from the device's), applies the voice's gains and sums
// with saturation into signed 16-bit output.
//
// Everything the callback reads (the voice list, a voice's ring, read
// position, state and gains) is changed only under SDL_LockAudioDevice, and
// a buffer stays locked that way from plat_sbuf_lock to plat_sbuf_unlock.
//
// SDL hands the output its data a period at a time, so the true cursors
// would jump by a period. Like a sound card's, ours move smoothly: the play
// cursor is the start of the piece the last callback took plus the time
// since that callback at the voice's byte rate (at most the piece); the
// write cursor is where the next callback will read. A queue header is done
// once the next callback finds the position past its last byte: marking it
// when it is copied would report it a period early.
// SDL itself is loaded when the first device opens (dlopen), so that the
// codec library that carries this backend needs no SDL at its link: a
// program without SDL simply has no system sound, and says why.
#include "platform/sound_backend.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The SDL calls this backend makes, resolved from the library at run time.
struct SdlCalls {
    decltype(&SDL_AudioStreamAvailable) AudioStreamAvailable;
    decltype(&SDL_AudioStreamClear) AudioStreamClear;
    decltype(&SDL_AudioStreamFlush) AudioStreamFlush;
    decltype(&SDL_AudioStreamGet) AudioStreamGet;
    decltype(&SDL_AudioStreamPut) AudioStreamPut;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&SDL_FreeAudioStream) FreeAudioStream;
    decltype(&SDL_GetCurrentAudioDriver) GetCurrentAudioDriver;
    decltype(&SDL_GetPerformanceCounter) GetPerformanceCounter;
    decltype(&SDL_GetPerformanceFrequency) GetPerformanceFrequency;
    decltype(&SDL_InitSubSystem) InitSubSystem;
    decltype(&SDL_LockAudioDevice) LockAudioDevice;
    decltype(&SDL_NewAudioStream) NewAudioStream;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&SDL_QuitSubSystem) QuitSubSystem;
    decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
    decltype(&SDL_GetError) GetError;
};

template <typename Fn>
bool load(void* library, const char* name, Fn* out)
{
    *out = reinterpret_cast<Fn>(dlsym(library, name));
    return *out != nullptr;
}

std::mutex g_load_lock;
const SdlCalls* g_calls;
std::string g_load_error;

// The loaded calls, or null (with g_load_error saying why) when the system
// has no usable SDL library. A program that links SDL gets the same copy.
const SdlCalls* sdl_calls()
{
    std::lock_guard<std::mutex> hold(g_load_lock);
    if (g_calls)
        return g_calls;
    static SdlCalls calls;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!library) {
        const char* why = dlerror();
        g_load_error = std::string("the SDL2 library cannot be loaded: ") + (why ? why : "unknown reason");
        return nullptr;
    }
    if (!(true
        && load(library, "SDL_AudioStreamAvailable", &calls.AudioStreamAvailable)
        && load(library, "SDL_AudioStreamClear", &calls.AudioStreamClear)
        && load(library, "SDL_AudioStreamFlush", &calls.AudioStreamFlush)
        && load(library, "SDL_AudioStreamGet", &calls.AudioStreamGet)
        && load(library, "SDL_AudioStreamPut", &calls.AudioStreamPut)
        && load(library, "SDL_CloseAudioDevice", &calls.CloseAudioDevice)
        && load(library, "SDL_FreeAudioStream", &calls.FreeAudioStream)
        && load(library, "SDL_GetCurrentAudioDriver", &calls.GetCurrentAudioDriver)
        && load(library, "SDL_GetPerformanceCounter", &calls.GetPerformanceCounter)
        && load(library, "SDL_GetPerformanceFrequency", &calls.GetPerformanceFrequency)
        && load(library, "SDL_InitSubSystem", &calls.InitSubSystem)
        && load(library, "SDL_LockAudioDevice", &calls.LockAudioDevice)
        && load(library, "SDL_NewAudioStream", &calls.NewAudioStream)
        && load(library, "SDL_OpenAudioDevice", &calls.OpenAudioDevice)
        && load(library, "SDL_PauseAudioDevice", &calls.PauseAudioDevice)
        && load(library, "SDL_QuitSubSystem", &calls.QuitSubSystem)
        && load(library, "SDL_UnlockAudioDevice", &calls.UnlockAudioDevice)
        && load(library, "SDL_GetError", &calls.GetError)
          )) {
        g_load_error = "the SDL2 library lacks the audio calls this program needs";
        return nullptr;
    }
    g_calls = &calls;
    return g_calls;
}

// Only called once a device or voice exists, so the calls are loaded.
const SdlCalls& sdl()
{
    return *g_calls;
}

struct Voice {
    bool queue = false;
    PlatWaveFormat format{};
    uint32_t frame_bytes = 0;
    uint32_t frequency = 0;
    SDL_AudioStream* convert = nullptr; // null: the voice plays in the device's format
    uint32_t gain_left = 65536, gain_right = 65536;
    bool playing = false;
    // Interpolation: the piece the last callback took, in voice bytes.
    uint64_t chunk_start = 0; // buffers: ring offset; queues: bytes consumed before it
    uint32_t chunk_len = 0;
    uint64_t chunk_time = 0;  // SDL performance counter at that callback
};

struct SdlDevice : PlatSoundDevice {
};

struct SdlBuffer : PlatSoundBuffer, Voice {
    std::vector<uint8_t> ring;
    uint32_t read_pos = 0; // where the next callback reads: the write cursor
    int32_t volume = 0, pan = 0;
};

struct SdlQueue : PlatWaveQueue, Voice {
    std::deque<PlatWaveHeader*> headers;   // queued, not yet fully read
    uint32_t head_offset = 0;              // bytes of the first one read
    std::deque<std::pair<PlatWaveHeader*, uint64_t>> reading; // read, done once the position passes the end
    uint64_t consumed = 0;                 // bytes read since the open or reset
};

std::mutex g_open_lock; // device lifetime and the voice count; the callback never takes it
SDL_AudioDeviceID g_device;
SDL_AudioSpec g_spec;
PlatWaveFormat g_preferred;
bool g_have_preferred;
std::vector<Voice*> g_voices; // guarded by the audio device lock
uint64_t g_counter_hz = 1;
// Callback scratch, sized at device open.
std::vector<int32_t> g_sum;
std::vector<int16_t> g_voice_out;
std::vector<uint8_t> g_source;
uint32_t g_scratch_frames;
// The output's own position: frames handed to SDL before the last callback,
// that callback's length and time (guarded by the audio device lock).
uint64_t g_output_frames;
uint32_t g_output_piece;
uint64_t g_output_time;
// The first frame that carried sound (~0 until then): SDL may write silence
// of its own before the first callback, which the count above misses.
uint64_t g_output_first_sound;

class AudioLock {
public:
    AudioLock() { sdl().LockAudioDevice(g_device); }
    ~AudioLock() { sdl().UnlockAudioDevice(g_device); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;
};

bool format_valid(const PlatWaveFormat* f)
{
    return (f->bits == 8 || f->bits == 16) && (f->channels == 1 || f->channels == 2) && f->rate >= 1000 &&
           f->rate <= 384000;
}

SDL_AudioFormat sdl_format(uint32_t bits)
{
    return bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
}

uint32_t device_frame_bytes()
{
    return 2u * g_spec.channels;
}

// Pulls source bytes of a voice: from the ring (looping) or the queued
// headers. Returns the bytes copied (less than n only when a queue ran dry).
uint32_t take_source(Voice* v, uint8_t* dst, uint32_t n);

uint32_t take_ring(SdlBuffer* b, uint8_t* dst, uint32_t n)
{
    const uint32_t size = static_cast<uint32_t>(b->ring.size());
    uint32_t done = 0;
    while (done < n) {
        const uint32_t piece = std::min(n - done, size - b->read_pos);
        std::memcpy(dst + done, b->ring.data() + b->read_pos, piece);
        done += piece;
        b->read_pos = (b->read_pos + piece) % size;
    }
    return done;
}

uint32_t take_headers(SdlQueue* q, uint8_t* dst, uint32_t n)
{
    uint32_t done = 0;
    while (done < n && !q->headers.empty()) {
        PlatWaveHeader* h = q->headers.front();
        const uint32_t piece = std::min(n - done, h->length - q->head_offset);
        std::memcpy(dst + done, h->data + q->head_offset, piece);
        done += piece;
        q->head_offset += piece;
        q->consumed += piece;
        if (q->head_offset >= h->length) {
            q->reading.emplace_back(h, q->consumed);
            q->headers.pop_front();
            q->head_offset = 0;
        }
    }
    return done;
}

uint32_t take_source(Voice* v, uint8_t* dst, uint32_t n)
{
    return v->queue ? take_headers(static_cast<SdlQueue*>(v), dst, n)
                    : take_ring(static_cast<SdlBuffer*>(v), dst, n);
}

// Fills out with `frames` device frames of the voice; returns the frames
// that carry sound (the rest is silence) and the source bytes taken.
uint32_t render_voice(Voice* v, int16_t* out, uint32_t frames, uint32_t* taken)
{
    const uint32_t want = frames * device_frame_bytes();
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    uint32_t got = 0;
    *taken = 0;
    if (!v->convert) {
        got = take_source(v, bytes, want);
        *taken = got;
    } else {
        bool dry = false;
        while (!dry && sdl().AudioStreamAvailable(v->convert) < static_cast<int>(want)) {
            const uint32_t missing = want - static_cast<uint32_t>(sdl().AudioStreamAvailable(v->convert));
            const uint64_t frames_in = static_cast<uint64_t>(missing / device_frame_bytes()) * v->frequency /
                                           static_cast<uint32_t>(g_spec.freq) + 16;
            const uint32_t n = static_cast<uint32_t>(
                std::min<uint64_t>(frames_in * v->frame_bytes, g_source.size() / v->frame_bytes * v->frame_bytes));
            const uint32_t read = take_source(v, g_source.data(), n);
            *taken += read;
            if (read)
                sdl().AudioStreamPut(v->convert, g_source.data(), static_cast<int>(read));
            if (read < n) {
                sdl().AudioStreamFlush(v->convert);
                dry = true;
            }
        }
        const int r = sdl().AudioStreamGet(v->convert, bytes, static_cast<int>(want));
        got = r > 0 ? static_cast<uint32_t>(r) : 0;
    }
    std::memset(bytes + got, 0, want - got);
    return got / device_frame_bytes();
}

void mix_piece(int16_t* out, uint32_t frames, uint64_t now)
{
    const uint32_t channels = g_spec.channels;
    std::fill(g_sum.begin(), g_sum.begin() + frames * channels, 0);
    for (Voice* v : g_voices) {
        if (v->queue) {
            auto* q = static_cast<SdlQueue*>(v);
            // What the previous callbacks took has been heard by now.
            while (!q->reading.empty() && q->reading.front().second <= q->consumed) {
                plat_wave_set_flags(q->reading.front().first, PLAT_WHDR_DONE, PLAT_WHDR_INQUEUE);
                q->reading.pop_front();
            }
        }
        if (!v->playing)
            continue;
        const uint64_t start = v->queue ? static_cast<SdlQueue*>(v)->consumed
                                        : static_cast<SdlBuffer*>(v)->read_pos;
        uint32_t taken = 0;
        const uint32_t sounding = render_voice(v, g_voice_out.data(), frames, &taken);
        v->chunk_start = start;
        v->chunk_len = taken;
        v->chunk_time = now;
        const int64_t gl = v->gain_left, gr = v->gain_right;
        const bool unity = gl == 65536 && gr == 65536;
        const int16_t* in = g_voice_out.data();
        for (uint32_t i = 0; i < sounding * channels; i++) {
            const int64_t gain = channels == 2 ? (i & 1 ? gr : gl) : (gl + gr) / 2;
            g_sum[i] += unity ? in[i] : static_cast<int32_t>(in[i] * gain >> 16);
        }
    }
    for (uint32_t i = 0; i < frames * channels; i++)
        out[i] = static_cast<int16_t>(std::clamp<int32_t>(g_sum[i], -32768, 32767));
}

void SDLCALL mix(void*, Uint8* stream, int len)
{
    const uint64_t now = sdl().GetPerformanceCounter();
    auto* out = reinterpret_cast<int16_t*>(stream);
    uint32_t frames = static_cast<uint32_t>(len) / device_frame_bytes();
    g_output_frames += g_output_piece;
    g_output_piece = frames;
    g_output_time = now;
    const uint32_t total_frames = frames;
    while (frames > 0) {
        const uint32_t piece = std::min(frames, g_scratch_frames);
        mix_piece(out, piece, now);
        out += piece * g_spec.channels;
        frames -= piece;
    }
    if (g_output_first_sound == ~0ull) {
        const auto* all = reinterpret_cast<const int16_t*>(stream);
        for (uint32_t i = 0; i < total_frames * g_spec.channels; i++)
            if (all[i] != 0) {
                g_output_first_sound = g_output_frames + i / g_spec.channels;
                break;
            }
    }
}

uint32_t pick_samples(uint32_t rate)
{
    // A period of about 25 ms: short enough for smooth cursors, long enough
    // that the callback costs nothing.
    uint32_t samples = 256;
    while (samples * 40 < rate)
        samples *= 2;
    return samples;
}

// Opens the SDL device for the first voice (g_open_lock held).
int32_t device_acquire(const PlatWaveFormat* f)
{
    if (!sdl_calls())
        return PLAT_SOUND_NO_DEVICE;
    if (sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::lock_guard<std::mutex> hold(g_load_lock);
        g_load_error = std::string("no sound output: ") + sdl().GetError();
        return PLAT_SOUND_NO_DEVICE;
    }
    if (g_device)
        return PLAT_SOUND_OK;
    const PlatWaveFormat& mixf = g_have_preferred ? g_preferred : *f;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(mixf.rate);
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(mixf.channels);
    want.samples = static_cast<Uint16>(pick_samples(mixf.rate));
    want.callback = mix;
    g_device = sdl().OpenAudioDevice(nullptr, 0, &want, &g_spec, 0);
    if (!g_device) {
        {
            std::lock_guard<std::mutex> hold(g_load_lock);
            g_load_error = std::string("no sound output: ") + sdl().GetError();
        }
        sdl().QuitSubSystem(SDL_INIT_AUDIO);
        return PLAT_SOUND_NO_DEVICE;
    }
    g_counter_hz = sdl().GetPerformanceFrequency();
    g_output_frames = 0;
    g_output_first_sound = ~0ull;
    g_output_piece = 0;
    g_output_time = sdl().GetPerformanceCounter();
    g_scratch_frames = g_spec.samples ? g_spec.samples : 1024;
    g_sum.assign(static_cast<size_t>(g_scratch_frames) * g_spec.channels, 0);
    g_voice_out.assign(static_cast<size_t>(g_scratch_frames) * g_spec.channels, 0);
    // Enough source for one period at up to 8x the device rate, 8-byte frames.
    g_source.assign(static_cast<size_t>(g_scratch_frames) * 64 + 256, 0);
    sdl().PauseAudioDevice(g_device, 0);
    return PLAT_SOUND_OK;
}

// Gives back one voice's use (g_open_lock held); closes the device after the last.
void device_release()
{
    bool empty;
    {
        AudioLock hold;
        empty = g_voices.empty();
    }
    if (empty && g_device) {
        sdl().CloseAudioDevice(g_device);
        g_device = 0;
    }
    sdl().QuitSubSystem(SDL_INIT_AUDIO);
}

// Sets up the voice's conversion for its format and frequency (audio lock
// held or the voice not yet listed).
bool set_conversion(Voice* v)
{
    if (v->convert) {
        sdl().FreeAudioStream(v->convert);
        v->convert = nullptr;
    }
    const bool direct = v->format.bits == 16 && v->format.channels == g_spec.channels &&
                        v->frequency == static_cast<uint32_t>(g_spec.freq);
    if (direct)
        return true;
    v->convert = sdl().NewAudioStream(sdl_format(v->format.bits), static_cast<Uint8>(v->format.channels),
                                    static_cast<int>(v->frequency), AUDIO_S16LSB, g_spec.channels, g_spec.freq);
    return v->convert != nullptr;
}

int32_t open_voice(Voice* v, const PlatWaveFormat* f)
{
    if (!format_valid(f))
        return PLAT_SOUND_BAD_FORMAT;
    std::lock_guard<std::mutex> hold(g_open_lock);
    if (const int32_t r = device_acquire(f))
        return r;
    v->format = *f;
    v->frame_bytes = f->bits / 8 * f->channels;
    v->frequency = f->rate;
    if (!set_conversion(v)) {
        device_release();
        return PLAT_SOUND_BAD_FORMAT;
    }
    AudioLock lock;
    g_voices.push_back(v);
    return PLAT_SOUND_OK;
}

void close_voice(Voice* v)
{
    std::lock_guard<std::mutex> hold(g_open_lock);
    {
        AudioLock lock;
        g_voices.erase(std::remove(g_voices.begin(), g_voices.end(), v), g_voices.end());
    }
    if (v->convert)
        sdl().FreeAudioStream(v->convert);
    v->convert = nullptr;
    device_release();
}

// Bytes the output has played of the last piece, by the clock.
uint32_t played_of_chunk(const Voice* v)
{
    if (!v->playing || v->chunk_len == 0)
        return 0;
    const uint64_t elapsed = sdl().GetPerformanceCounter() - v->chunk_time;
    const uint64_t rate = static_cast<uint64_t>(v->frequency) * v->frame_bytes;
    const uint64_t bytes = elapsed * rate / g_counter_hz;
    const uint32_t played = static_cast<uint32_t>(std::min<uint64_t>(bytes, v->chunk_len));
    return played - played % v->frame_bytes;
}

void restart_chunk(Voice* v, uint64_t start)
{
    v->chunk_start = start;
    v->chunk_len = 0;
    v->chunk_time = sdl().GetPerformanceCounter();
    if (v->convert)
        sdl().AudioStreamClear(v->convert);
}

// ---- device objects

PlatSoundDevice* s_device_open()
{
    if (!sdl_calls())
        return nullptr;
    if (sdl().InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::lock_guard<std::mutex> hold(g_load_lock);
        g_load_error = std::string("no sound output: ") + sdl().GetError();
        return nullptr;
    }
    return new SdlDevice{};
}

void s_device_close(PlatSoundDevice* handle)
{
    auto* d = static_cast<SdlDevice*>(handle);
    delete d;
    sdl().QuitSubSystem(SDL_INIT_AUDIO);
}

int32_t s_device_cooperate(PlatSoundDevice*)
{
    return PLAT_SOUND_OK; // SDL shares the output with every program
}

int32_t s_device_set_format(PlatSoundDevice*, const PlatWaveFormat* f)
{
    if (!format_valid(f))
        return PLAT_SOUND_BAD_FORMAT;
    std::lock_guard<std::mutex> hold(g_open_lock);
    g_preferred = *f;
    g_have_preferred = true;
    return PLAT_SOUND_OK;
}

// ---- looping buffers

int32_t s_sbuf_create(PlatSoundDevice*, const PlatWaveFormat* f, uint32_t bytes, PlatSoundBuffer** out)
{
    auto* b = new SdlBuffer;
    if (format_valid(f) && bytes % (f->bits / 8 * f->channels) != 0) {
        delete b;
        return PLAT_SOUND_ERROR;
    }
    b->ring.assign(bytes, f->bits == 8 ? 128 : 0);
    if (const int32_t r = open_voice(b, f)) {
        delete b;
        return r;
    }
    *out = b;
    return PLAT_SOUND_OK;
}

void s_sbuf_release(PlatSoundBuffer* handle)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    close_voice(b);
    delete b;
}

int32_t s_sbuf_play(PlatSoundBuffer* handle)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    AudioLock lock;
    if (!b->playing) {
        b->playing = true;
        restart_chunk(b, b->read_pos);
    }
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_stop(PlatSoundBuffer* handle)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    AudioLock lock;
    // What the device took is on its way out already: the cursors stop
    // where the reading stopped, so nothing is played twice.
    b->playing = false;
    restart_chunk(b, b->read_pos);
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_status(PlatSoundBuffer* handle, uint32_t* status)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    AudioLock lock;
    *status = b->playing ? PLAT_SBUF_PLAYING | PLAT_SBUF_LOOPING : 0;
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_set_position(PlatSoundBuffer* handle, uint32_t offset)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    AudioLock lock;
    const uint32_t size = static_cast<uint32_t>(b->ring.size());
    b->read_pos = offset % size / b->frame_bytes * b->frame_bytes;
    restart_chunk(b, b->read_pos);
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_get_position(PlatSoundBuffer* handle, uint32_t* play, uint32_t* write)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    AudioLock lock;
    const uint32_t size = static_cast<uint32_t>(b->ring.size());
    *play = static_cast<uint32_t>((b->chunk_start + played_of_chunk(b)) % size);
    *write = b->read_pos;
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_lock(PlatSoundBuffer* handle, uint32_t offset, uint32_t bytes, uint8_t** r1, uint32_t* n1, uint8_t** r2,
                    uint32_t* n2)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    const uint32_t size = static_cast<uint32_t>(b->ring.size());
    if (offset >= size || bytes > size)
        return PLAT_SOUND_ERROR;
    sdl().LockAudioDevice(g_device); // released by the unlock
    *r1 = b->ring.data() + offset;
    *n1 = std::min(bytes, size - offset);
    if (bytes > *n1) {
        *r2 = b->ring.data();
        *n2 = bytes - *n1;
    }
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_unlock(PlatSoundBuffer*, uint8_t*, uint32_t, uint8_t*, uint32_t)
{
    sdl().UnlockAudioDevice(g_device);
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_restore(PlatSoundBuffer*)
{
    return PLAT_SOUND_OK; // SDL never takes a buffer's memory away
}

void apply_gains(SdlBuffer* b)
{
    plat_sound_gains(b->volume, b->pan, &b->gain_left, &b->gain_right);
}

int32_t s_sbuf_set_volume(PlatSoundBuffer* handle, int32_t attenuation)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    if (attenuation > 0 || attenuation < -10000)
        return PLAT_SOUND_ERROR;
    AudioLock lock;
    b->volume = attenuation;
    apply_gains(b);
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_set_pan(PlatSoundBuffer* handle, int32_t pan)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    if (pan > 10000 || pan < -10000)
        return PLAT_SOUND_ERROR;
    AudioLock lock;
    b->pan = pan;
    apply_gains(b);
    return PLAT_SOUND_OK;
}

int32_t s_sbuf_set_frequency(PlatSoundBuffer* handle, uint32_t rate)
{
    auto* b = static_cast<SdlBuffer*>(handle);
    if (rate < 100 || rate > 384000)
        return PLAT_SOUND_ERROR;
    AudioLock lock;
    if (rate == b->frequency)
        return PLAT_SOUND_OK;
    const uint32_t old = b->frequency;
    b->frequency = rate;
    if (!set_conversion(b)) {
        b->frequency = old;
        set_conversion(b);
        return PLAT_SOUND_ERROR;
    }
    restart_chunk(b, b->read_pos);
    return PLAT_SOUND_OK;
}

// ---- header queues

int32_t s_wq_open(const PlatWaveFormat* f, PlatWaveQueue** out)
{
    auto* q = new SdlQueue;
    q->queue = true;
    q->playing = true;
    if (const int32_t r = open_voice(q, f)) {
        delete q;
        return r;
    }
    *out = q;
    return PLAT_SOUND_OK;
}

int32_t s_wq_close(PlatWaveQueue* handle)
{
    auto* q = static_cast<SdlQueue*>(handle);
    {
        AudioLock lock;
        if (!q->headers.empty() || !q->reading.empty())
            return PLAT_SOUND_ERROR; // still playing: reset first
    }
    close_voice(q);
    delete q;
    return PLAT_SOUND_OK;
}

int32_t s_wq_prepare(PlatWaveQueue*, PlatWaveHeader* h)
{
    plat_wave_set_flags(h, PLAT_WHDR_PREPARED, 0);
    return PLAT_SOUND_OK;
}

int32_t s_wq_unprepare(PlatWaveQueue*, PlatWaveHeader* h)
{
    if (plat_wave_flags(h) & PLAT_WHDR_INQUEUE)
        return PLAT_SOUND_ERROR;
    plat_wave_set_flags(h, 0, PLAT_WHDR_PREPARED);
    return PLAT_SOUND_OK;
}

int32_t s_wq_write(PlatWaveQueue* handle, PlatWaveHeader* h)
{
    auto* q = static_cast<SdlQueue*>(handle);
    const uint32_t flags = plat_wave_flags(h);
    if (!(flags & PLAT_WHDR_PREPARED) || (flags & PLAT_WHDR_INQUEUE))
        return PLAT_SOUND_ERROR;
    plat_wave_set_flags(h, PLAT_WHDR_INQUEUE, PLAT_WHDR_DONE);
    AudioLock lock;
    if (h->length == 0)
        q->reading.emplace_back(h, q->consumed);
    else
        q->headers.push_back(h);
    return PLAT_SOUND_OK;
}

int32_t s_wq_pause(PlatWaveQueue* handle)
{
    auto* q = static_cast<SdlQueue*>(handle);
    AudioLock lock;
    if (q->playing) {
        // As at a buffer's stop: what the device took is on its way out, so
        // the position stops where the reading stopped. Stopping it inside
        // the piece would read the rest of it as unplayed until the next
        // callback moved it on at once.
        q->playing = false;
        restart_chunk(q, q->consumed);
    }
    return PLAT_SOUND_OK;
}

int32_t s_wq_restart(PlatWaveQueue* handle)
{
    auto* q = static_cast<SdlQueue*>(handle);
    AudioLock lock;
    if (!q->playing) {
        q->playing = true;
        q->chunk_time = sdl().GetPerformanceCounter();
    }
    return PLAT_SOUND_OK;
}

int32_t s_wq_reset(PlatWaveQueue* handle)
{
    auto* q = static_cast<SdlQueue*>(handle);
    AudioLock lock;
    for (auto& r : q->reading)
        plat_wave_set_flags(r.first, PLAT_WHDR_DONE, PLAT_WHDR_INQUEUE);
    for (PlatWaveHeader* h : q->headers)
        plat_wave_set_flags(h, PLAT_WHDR_DONE, PLAT_WHDR_INQUEUE);
    q->reading.clear();
    q->headers.clear();
    q->head_offset = 0;
    q->consumed = 0;
    restart_chunk(q, 0);
    return PLAT_SOUND_OK;
}

int32_t s_wq_position(PlatWaveQueue* handle, uint64_t* bytes)
{
    auto* q = static_cast<SdlQueue*>(handle);
    AudioLock lock;
    *bytes = q->chunk_start + played_of_chunk(q);
    return PLAT_SOUND_OK;
}

uint32_t s_output_latency_ms()
{
    std::lock_guard<std::mutex> hold(g_open_lock);
    if (!g_device || g_spec.freq <= 0)
        return 0;
    // SDL's file-writing and discarding drivers pass a period on the moment
    // the callback filled it; a real output plays it from its own buffer of
    // about one more period.
    const char* driver = sdl().GetCurrentAudioDriver();
    if (driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0))
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(g_spec.samples) * 1000 / static_cast<uint32_t>(g_spec.freq));
}

int32_t s_output_position(uint64_t* frames, uint32_t* rate, uint64_t* first_sound)
{
    std::lock_guard<std::mutex> hold(g_open_lock);
    if (!g_device || g_spec.freq <= 0)
        return PLAT_SOUND_ERROR;
    AudioLock hold_audio;
    const uint64_t elapsed = sdl().GetPerformanceCounter() - g_output_time;
    const uint64_t into = elapsed * static_cast<uint32_t>(g_spec.freq) / g_counter_hz;
    *frames = g_output_frames + std::min<uint64_t>(into, g_output_piece);
    *rate = static_cast<uint32_t>(g_spec.freq);
    *first_sound = g_output_first_sound;
    return PLAT_SOUND_OK;
}

int32_t s_wq_set_volume(PlatWaveQueue* handle, uint32_t levels)
{
    auto* q = static_cast<SdlQueue*>(handle);
    AudioLock lock;
    q->gain_left = static_cast<uint32_t>(((levels & 0xFFFF) * 65536ull + 32767) / 65535);
    q->gain_right = static_cast<uint32_t>(((levels >> 16) * 65536ull + 32767) / 65535);
    return PLAT_SOUND_OK;
}

const PlatSoundBackend kSdlBackend = {
    "sdl",
    s_device_open,
    s_device_close,
    s_device_cooperate,
    s_device_set_format,
    s_sbuf_create,
    s_sbuf_release,
    s_sbuf_play,
    s_sbuf_stop,
    s_sbuf_status,
    s_sbuf_set_position,
    s_sbuf_get_position,
    s_sbuf_lock,
    s_sbuf_unlock,
    s_sbuf_restore,
    s_sbuf_set_volume,
    s_sbuf_set_pan,
    s_sbuf_set_frequency,
    s_wq_open,
    s_wq_close,
    s_wq_prepare,
    s_wq_unprepare,
    s_wq_write,
    s_wq_pause,
    s_wq_restart,
    s_wq_reset,
    s_wq_position,
    s_wq_set_volume,
    s_output_latency_ms,
    s_output_position,
};

} // namespace

const PlatSoundBackend* plat_sound_system_backend()
{
    return &kSdlBackend;
}

std::string plat_sound_system_error()
{
    std::lock_guard<std::mutex> hold(g_load_lock);
    return g_load_error;
}

// The backend switch behind sound_device.h: every call goes to the backend
// in use; open objects are counted so that the backend cannot be switched
// under them.
#include "platform/sound_backend.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Null until backend() first fills it with the system's backend; after that it is replaced only by
// plat_sound_select_backend.
const PlatSoundBackend* g_backend;
// Open devices, buffers and queues: raised only when an open or create returns a handle, lowered
// on each close or release; while nonzero, a switch to another backend is refused.
std::atomic<int32_t> g_open_objects{0};

const PlatSoundBackend* backend()
{
    if (!g_backend)
        g_backend = plat_sound_system_backend();
    return g_backend;
}

} // namespace

int plat_sound_select_backend(const char* name)
{
    const PlatSoundBackend* wanted = nullptr;
    // Null or empty picks the system's backend; any other name must match a backend's own name,
    // else wanted stays null and 0 is returned.
    if (!name || !*name)
        wanted = plat_sound_system_backend();
    else if (std::strcmp(name, plat_sound_test_backend()->name) == 0)
        wanted = plat_sound_test_backend();
    else if (std::strcmp(name, plat_sound_system_backend()->name) == 0)
        wanted = plat_sound_system_backend();
    if (!wanted)
        return 0;
    // Re-selecting the backend already in use passes even with objects open; switching to another
    // one needs the count at 0.
    if (wanted != backend() && g_open_objects.load() != 0)
        return 0;
    g_backend = wanted;
    return 1;
}

const char* plat_sound_backend_name()
{
    return backend()->name;
}

void plat_sound_gains(int32_t attenuation, int32_t pan, uint32_t* left, uint32_t* right)
{
    // Turns hundredths of a decibel into a 16.16 gain, 65536 x 10^(h/2000): -600 gives 65536 x
    // 0.5012, rounded to 32846.
    auto gain = [](int32_t hundredths) -> uint32_t {
        // Zero and above give 65536, so nothing is ever amplified.
        if (hundredths >= 0)
            return 65536;
        // At -10000 the formula would give 0.655, which rounds to 1; the clamp makes that end
        // truly silent.
        if (hundredths <= -10000)
            return 0;
        return static_cast<uint32_t>(std::lround(65536.0 * std::pow(10.0, hundredths / 2000.0)));
    };
    // 64-bit so that the product of two gains (up to 2^32) fits before the shift back to 16.16.
    // Positive pan cuts only the left channel, negative only the right: attenuation -600 with pan
    // 1000 gives left 32846 x 20724 >> 16 = 10386 and right 32846.
    const uint64_t base = gain(attenuation);
    *left = static_cast<uint32_t>(base * gain(pan > 0 ? -pan : 0) >> 16);
    *right = static_cast<uint32_t>(base * gain(pan < 0 ? pan : 0) >> 16);
}

PlatSoundDevice* plat_sound_device_open()
{
    PlatSoundDevice* d = backend()->device_open();
    // A failed open (null) is not counted.
    if (d)
        g_open_objects++;
    return d;
}

void plat_sound_device_close(PlatSoundDevice* d)
{
    // Closing null does nothing and leaves the count alone.
    if (!d)
        return;
    backend()->device_close(d);
    g_open_objects--;
}

int32_t plat_sound_device_cooperate(PlatSoundDevice* d)
{
    // Null handles get PLAT_SOUND_ERROR without reaching the backend, here and in the wrappers
    // below.
    return d ? backend()->device_cooperate(d) : PLAT_SOUND_ERROR;
}

int32_t plat_sound_device_set_format(PlatSoundDevice* d, const PlatWaveFormat* f)
{
    return d && f ? backend()->device_set_format(d, f) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_create(PlatSoundDevice* d, const PlatWaveFormat* f, uint32_t bytes, PlatSoundBuffer** out)
{
    // Cleared before the other checks, so every later failure leaves the caller a null handle.
    if (!out)
        return PLAT_SOUND_ERROR;
    *out = nullptr;
    if (!d || !f || bytes == 0)
        return PLAT_SOUND_ERROR;
    const int32_t r = backend()->sbuf_create(d, f, bytes, out);
    // Counted only when the backend both reports OK and hands back a handle.
    if (r == PLAT_SOUND_OK && *out)
        g_open_objects++;
    return r;
}

void plat_sbuf_release(PlatSoundBuffer* b)
{
    if (!b)
        return;
    backend()->sbuf_release(b);
    g_open_objects--;
}

int32_t plat_sbuf_play(PlatSoundBuffer* b)
{
    return b ? backend()->sbuf_play(b) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_stop(PlatSoundBuffer* b)
{
    return b ? backend()->sbuf_stop(b) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_status(PlatSoundBuffer* b, uint32_t* status)
{
    return b && status ? backend()->sbuf_status(b, status) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_set_position(PlatSoundBuffer* b, uint32_t offset)
{
    return b ? backend()->sbuf_set_position(b, offset) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_get_position(PlatSoundBuffer* b, uint32_t* play, uint32_t* write)
{
    return b && play && write ? backend()->sbuf_get_position(b, play, write) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_lock(PlatSoundBuffer* b, uint32_t offset, uint32_t bytes, uint8_t** r1, uint32_t* n1,
                       uint8_t** r2, uint32_t* n2)
{
    // The out-pointers are checked first, then cleared even for a null buffer, so a failed lock
    // reports no regions.
    if (!r1 || !n1 || !r2 || !n2)
        return PLAT_SOUND_ERROR;
    *r1 = *r2 = nullptr;
    *n1 = *n2 = 0;
    return b ? backend()->sbuf_lock(b, offset, bytes, r1, n1, r2, n2) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_unlock(PlatSoundBuffer* b, uint8_t* r1, uint32_t n1, uint8_t* r2, uint32_t n2)
{
    return b ? backend()->sbuf_unlock(b, r1, n1, r2, n2) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_restore(PlatSoundBuffer* b)
{
    return b ? backend()->sbuf_restore(b) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_set_volume(PlatSoundBuffer* b, int32_t attenuation)
{
    return b ? backend()->sbuf_set_volume(b, attenuation) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_set_pan(PlatSoundBuffer* b, int32_t pan)
{
    return b ? backend()->sbuf_set_pan(b, pan) : PLAT_SOUND_ERROR;
}

int32_t plat_sbuf_set_frequency(PlatSoundBuffer* b, uint32_t rate)
{
    // A rate of 0 is refused here.
    return b && rate ? backend()->sbuf_set_frequency(b, rate) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_open(const PlatWaveFormat* f, PlatWaveQueue** out)
{
    if (!out)
        return PLAT_SOUND_ERROR;
    *out = nullptr;
    if (!f)
        return PLAT_SOUND_ERROR;
    const int32_t r = backend()->wq_open(f, out);
    if (r == PLAT_SOUND_OK && *out)
        g_open_objects++;
    return r;
}

int32_t plat_wq_close(PlatWaveQueue* q)
{
    if (!q)
        return PLAT_SOUND_ERROR;
    // Only a successful close lowers the count; a failed one leaves the queue counted, which keeps
    // blocking a backend switch.
    const int32_t r = backend()->wq_close(q);
    if (r == PLAT_SOUND_OK)
        g_open_objects--;
    return r;
}

int32_t plat_wq_prepare(PlatWaveQueue* q, PlatWaveHeader* h)
{
    return q && h ? backend()->wq_prepare(q, h) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_unprepare(PlatWaveQueue* q, PlatWaveHeader* h)
{
    return q && h ? backend()->wq_unprepare(q, h) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_write(PlatWaveQueue* q, PlatWaveHeader* h)
{
    return q && h ? backend()->wq_write(q, h) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_pause(PlatWaveQueue* q)
{
    return q ? backend()->wq_pause(q) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_restart(PlatWaveQueue* q)
{
    return q ? backend()->wq_restart(q) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_reset(PlatWaveQueue* q)
{
    return q ? backend()->wq_reset(q) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_position(PlatWaveQueue* q, uint64_t* bytes)
{
    return q && bytes ? backend()->wq_position(q, bytes) : PLAT_SOUND_ERROR;
}

int32_t plat_wq_set_volume(PlatWaveQueue* q, uint32_t levels)
{
    return q ? backend()->wq_set_volume(q, levels) : PLAT_SOUND_ERROR;
}

uint32_t plat_sound_output_latency_ms()
{
    // A backend without this hook reports 0.
    return backend()->output_latency_ms ? backend()->output_latency_ms() : 0;
}

int32_t plat_sound_output_position(uint64_t* frames, uint32_t* rate, uint64_t* first_sound)
{
    // Without the optional hook the answer is PLAT_SOUND_ERROR, the same as for a null
    // out-pointer.
    if (!frames || !rate || !first_sound || !backend()->output_position)
        return PLAT_SOUND_ERROR;
    return backend()->output_position(frames, rate, first_sound);
}

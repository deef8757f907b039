// The system's sound backend on Windows: looping buffers are DirectSound
// secondary buffers (DirectSound loaded at run time from DSOUND.DLL, so the
// program starts where it is missing), header queues are waveOut devices
// opened without a callback. Both already behave as the portable interface
// describes: the calls are passed on and the results translated.
#include "platform/sound_backend.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cstddef>
#include <new>

// The portable header record is handed to waveOut as it is.
static_assert(sizeof(PlatWaveHeader) == sizeof(WAVEHDR));
// Matching size alone would still allow a reordered record; the done flags waveOut sets while
// playing and the link field must lie where the driver writes them, so the cast in wave_header
// reads the same bytes the caller sees.
static_assert(offsetof(PlatWaveHeader, flags) == offsetof(WAVEHDR, dwFlags));
static_assert(offsetof(PlatWaveHeader, next) == offsetof(WAVEHDR, lpNext));
// Header flags and buffer status bits go back to callers unchanged (sbuf_status only masks them),
// so each portable constant has to equal its system value.
static_assert(PLAT_WHDR_DONE == WHDR_DONE && PLAT_WHDR_PREPARED == WHDR_PREPARED && PLAT_WHDR_INQUEUE == WHDR_INQUEUE);
static_assert(PLAT_SBUF_PLAYING == DSBSTATUS_PLAYING && PLAT_SBUF_LOOPING == DSBSTATUS_LOOPING &&
              PLAT_SBUF_LOST == DSBSTATUS_BUFFERLOST);

namespace {

// The handle given out as PlatSoundDevice; each function below casts it back with static_cast, so
// any handle it receives must come from device_open.
struct DsDevice : PlatSoundDevice {
    IDirectSound* ds;
    // Null until the first device_set_format creates it; device_close releases it when present.
    IDirectSoundBuffer* primary;
};

struct DsBuffer : PlatSoundBuffer {
    // One reference to a secondary buffer, released by sbuf_release.
    IDirectSoundBuffer* buffer;
};

struct WaveQueue : PlatWaveQueue {
    // Freed, with its wrapper, only when waveOutClose succeeds.
    HWAVEOUT device;
};

// The signature of DirectSoundCreate, which is looked up by name.
typedef HRESULT(WINAPI* DirectSoundCreateFn)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);

// Loaded on first use and kept for the life of the process.
DirectSoundCreateFn g_create;
// Set before the load is tried, so a failed load is not retried: later calls just return the null
// g_create.
bool g_loaded;

DirectSoundCreateFn direct_sound_create()
{
    if (!g_loaded) {
        g_loaded = true;
        // No "cannot find the DLL" box for the user: a missing DLL only
        // means no sound.
        UINT old_mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
        // The library is never freed, because g_create points into it for the rest of the process.
        HMODULE dll = LoadLibraryA("DSOUND.DLL");
        // Restores the previous mode, so other loads keep their usual error boxes.
        SetErrorMode(old_mode);
        if (dll)
            g_create = reinterpret_cast<DirectSoundCreateFn>(
                reinterpret_cast<void*>(GetProcAddress(dll, "DirectSoundCreate")));
    }
    return g_create;
}

// Any success code counts as OK; every failure not listed becomes PLAT_SOUND_ERROR, so callers can
// tell apart only lost, bad format and no device.
int32_t ds_result(HRESULT hr)
{
    if (SUCCEEDED(hr))
        return PLAT_SOUND_OK;
    if (hr == DSERR_BUFFERLOST)
        return PLAT_SOUND_LOST;
    if (hr == DSERR_BADFORMAT)
        return PLAT_SOUND_BAD_FORMAT;
    if (hr == DSERR_NODRIVER)
        return PLAT_SOUND_NO_DEVICE;
    return PLAT_SOUND_ERROR;
}

int32_t wave_result(MMRESULT r)
{
    if (r == MMSYSERR_NOERROR)
        return PLAT_SOUND_OK;
    if (r == WAVERR_BADFORMAT)
        return PLAT_SOUND_BAD_FORMAT;
    // A device already in use is reported like a missing one.
    if (r == MMSYSERR_BADDEVICEID || r == MMSYSERR_NODRIVER || r == MMSYSERR_ALLOCATED)
        return PLAT_SOUND_NO_DEVICE;
    return PLAT_SOUND_ERROR;
}

// Plain PCM only. For example, 16 bits, 2 channels, 44100 Hz gives a block align of 16/8*2 = 4 and
// 4*44100 = 176400 bytes per second.
WAVEFORMATEX wave_format(const PlatWaveFormat* f)
{
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = static_cast<WORD>(f->channels);
    w.nSamplesPerSec = f->rate;
    w.wBitsPerSample = static_cast<WORD>(f->bits);
    w.nBlockAlign = static_cast<WORD>(f->bits / 8 * f->channels);
    w.nAvgBytesPerSec = f->rate * w.nBlockAlign;
    w.cbSize = 0;
    return w;
}

// The program's main window for the cooperative level: the last top-level,
// non-child window of this process that belongs to the executable, else any
// window of the process, else the active window. Found once and kept.
HWND g_window;
// As with g_loaded, the search runs once even if it ends at the desktop; a window created later is
// never picked up.
bool g_window_found;

HWND main_window()
{
    if (g_window_found)
        return g_window;
    g_window_found = true;
    HWND taken = nullptr;
    HINSTANCE self = GetModuleHandleA(nullptr);
    // Walks top-level windows from the top of the Z order. A matching window always overwrites
    // taken, so the lowest matching one wins; another window of this process is kept only until a
    // match appears.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId())
            continue;
        HINSTANCE owner = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(w, GWLP_HINSTANCE));
        if (owner == self && !(GetWindowLongA(w, GWL_STYLE) & WS_CHILD))
            taken = w;
        else if (!taken)
            taken = w;
    }
    // GetActiveWindow answers only for the calling thread.
    if (!taken)
        taken = GetActiveWindow();
    // A program without any window (the command-line tool, the tests) still
    // plays: the desktop stands in for it.
    if (!taken)
        taken = GetDesktopWindow();
    g_window = taken;
    return g_window;
}

// Returns null when the DLL or its entry point is missing, creation fails or memory runs out; the
// interface is released on the last path. No primary buffer exists yet.
PlatSoundDevice* device_open()
{
    DirectSoundCreateFn create = direct_sound_create();
    if (!create)
        return nullptr;
    IDirectSound* ds = nullptr;
    if (FAILED(create(nullptr, &ds, nullptr)) || !ds)
        return nullptr;
    DsDevice* device = new (std::nothrow) DsDevice;
    if (!device) {
        ds->Release();
        return nullptr;
    }
    device->ds = ds;
    device->primary = nullptr;
    return device;
}

void device_close(PlatSoundDevice* handle)
{
    auto* device = static_cast<DsDevice*>(handle);
    // The primary buffer is released before the DirectSound object it belongs to.
    if (device->primary)
        device->primary->Release();
    device->ds->Release();
    delete device;
}

int32_t device_cooperate(PlatSoundDevice* handle)
{
    auto* device = static_cast<DsDevice*>(handle);
    // Priority level lets device_set_format change the primary buffer's format.
    return ds_result(device->ds->SetCooperativeLevel(main_window(), DSSCL_PRIORITY));
}

int32_t device_set_format(PlatSoundDevice* handle, const PlatWaveFormat* format)
{
    auto* device = static_cast<DsDevice*>(handle);
    // Created once and reused, so later calls only change the format and restart playback.
    if (!device->primary) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        HRESULT hr = device->ds->CreateSoundBuffer(&desc, &device->primary, nullptr);
        if (FAILED(hr))
            return ds_result(hr);
    }
    WAVEFORMATEX w = wave_format(format);
    HRESULT hr = device->primary->SetFormat(&w);
    if (FAILED(hr))
        return ds_result(hr);
    // Reached only if SetFormat succeeded; the primary buffer then plays looping.
    return ds_result(device->primary->Play(0, 0, DSBPLAY_LOOPING));
}

int32_t sbuf_create(PlatSoundDevice* handle, const PlatWaveFormat* format, uint32_t bytes, PlatSoundBuffer** out)
{
    auto* device = static_cast<DsDevice*>(handle);
    WAVEFORMATEX w = wave_format(format);
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // GETCURRENTPOSITION2 asks for the exact play cursor, GLOBALFOCUS keeps the sound audible when
    // another application has focus, and the CTRL flags are what let sbuf_set_volume, sbuf_set_pan
    // and sbuf_set_frequency succeed.
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                   DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &w;
    IDirectSoundBuffer* buffer = nullptr;
    // w only has to live for this call.
    HRESULT hr = device->ds->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr))
        return ds_result(hr);
    DsBuffer* b = new (std::nothrow) DsBuffer;
    if (!b) {
        buffer->Release();
        return PLAT_SOUND_ERROR;
    }
    b->buffer = buffer;
    *out = b;
    return PLAT_SOUND_OK;
}

void sbuf_release(PlatSoundBuffer* handle)
{
    auto* b = static_cast<DsBuffer*>(handle);
    // Stopped before release, so the sound ends at once.
    b->buffer->Stop();
    b->buffer->Release();
    delete b;
}

int32_t sbuf_play(PlatSoundBuffer* handle)
{
    auto* b = static_cast<DsBuffer*>(handle);
    return ds_result(b->buffer->Play(0, 0, DSBPLAY_LOOPING));
}

int32_t sbuf_stop(PlatSoundBuffer* handle)
{
    auto* b = static_cast<DsBuffer*>(handle);
    return ds_result(b->buffer->Stop());
}

int32_t sbuf_status(PlatSoundBuffer* handle, uint32_t* status)
{
    auto* b = static_cast<DsBuffer*>(handle);
    DWORD s = 0;
    HRESULT hr = b->buffer->GetStatus(&s);
    *status = static_cast<uint32_t>(s) & (PLAT_SBUF_PLAYING | PLAT_SBUF_LOOPING | PLAT_SBUF_LOST);
    return ds_result(hr);
}

int32_t sbuf_set_position(PlatSoundBuffer* handle, uint32_t offset)
{
    auto* b = static_cast<DsBuffer*>(handle);
    return ds_result(b->buffer->SetCurrentPosition(offset));
}

int32_t sbuf_get_position(PlatSoundBuffer* handle, uint32_t* play, uint32_t* write)
{
    auto* b = static_cast<DsBuffer*>(handle);
    DWORD p = 0, w = 0;
    // Both cursors are written even on failure, then as 0.
    HRESULT hr = b->buffer->GetCurrentPosition(&p, &w);
    *play = p;
    *write = w;
    return ds_result(hr);
}

int32_t sbuf_lock(PlatSoundBuffer* handle, uint32_t offset, uint32_t bytes, uint8_t** r1, uint32_t* n1, uint8_t** r2,
                  uint32_t* n2)
{
    auto* b = static_cast<DsBuffer*>(handle);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD b1 = 0, b2 = 0;
    // The region may wrap past the end of the looping buffer: for a 1000-byte buffer, offset 900
    // and 300 bytes give 100 bytes at 900 in r1 and 200 bytes at 0 in r2; without a wrap r2 is
    // null and n2 is 0. The same four values go back to sbuf_unlock.
    HRESULT hr = b->buffer->Lock(offset, bytes, &p1, &b1, &p2, &b2, 0);
    *r1 = static_cast<uint8_t*>(p1);
    *n1 = b1;
    *r2 = static_cast<uint8_t*>(p2);
    *n2 = b2;
    return ds_result(hr);
}

int32_t sbuf_unlock(PlatSoundBuffer* handle, uint8_t* r1, uint32_t n1, uint8_t* r2, uint32_t n2)
{
    auto* b = static_cast<DsBuffer*>(handle);
    return ds_result(b->buffer->Unlock(r1, n1, r2, n2));
}

int32_t sbuf_restore(PlatSoundBuffer* handle)
{
    auto* b = static_cast<DsBuffer*>(handle);
    // After a buffer is lost, Restore gets its memory back, but its contents must be written again
    // before it plays.
    return ds_result(b->buffer->Restore());
}

int32_t sbuf_set_volume(PlatSoundBuffer* handle, int32_t attenuation)
{
    auto* b = static_cast<DsBuffer*>(handle);
    // DirectSound's scale: hundredths of a decibel, 0 for full volume, negative for quieter.
    return ds_result(b->buffer->SetVolume(attenuation));
}

int32_t sbuf_set_pan(PlatSoundBuffer* handle, int32_t pan)
{
    auto* b = static_cast<DsBuffer*>(handle);
    // Negative moves the sound left, positive right, 0 is centred.
    return ds_result(b->buffer->SetPan(pan));
}

int32_t sbuf_set_frequency(PlatSoundBuffer* handle, uint32_t rate)
{
    auto* b = static_cast<DsBuffer*>(handle);
    // Samples per second, replacing the rate the buffer was created with.
    return ds_result(b->buffer->SetFrequency(rate));
}

int32_t wq_open(const PlatWaveFormat* format, PlatWaveQueue** out)
{
    WAVEFORMATEX w = wave_format(format);
    HWAVEOUT device = nullptr;
    // No callback: the driver polls the headers' done flags.
    MMRESULT r = waveOutOpen(&device, WAVE_MAPPER, &w, 0, 0, CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR)
        return wave_result(r);
    WaveQueue* q = new (std::nothrow) WaveQueue;
    if (!q) {
        waveOutClose(device);
        return PLAT_SOUND_ERROR;
    }
    q->device = device;
    *out = q;
    return PLAT_SOUND_OK;
}

int32_t wq_close(PlatWaveQueue* handle)
{
    auto* q = static_cast<WaveQueue*>(handle);
    MMRESULT r = waveOutClose(q->device);
    // On failure, for example while headers are still queued, the wrapper is kept so the caller
    // can reset and try again.
    if (r != MMSYSERR_NOERROR)
        return wave_result(r);
    delete q;
    return PLAT_SOUND_OK;
}

WAVEHDR* wave_header(PlatWaveHeader* h)
{
    return reinterpret_cast<WAVEHDR*>(h);
}

int32_t wq_prepare(PlatWaveQueue* handle, PlatWaveHeader* h)
{
    auto* q = static_cast<WaveQueue*>(handle);
    // A header has to be prepared before wq_write and unprepared, once done, before its memory is
    // reused.
    return wave_result(waveOutPrepareHeader(q->device, wave_header(h), sizeof(WAVEHDR)));
}

int32_t wq_unprepare(PlatWaveQueue* handle, PlatWaveHeader* h)
{
    auto* q = static_cast<WaveQueue*>(handle);
    return wave_result(waveOutUnprepareHeader(q->device, wave_header(h), sizeof(WAVEHDR)));
}

int32_t wq_write(PlatWaveQueue* handle, PlatWaveHeader* h)
{
    auto* q = static_cast<WaveQueue*>(handle);
    return wave_result(waveOutWrite(q->device, wave_header(h), sizeof(WAVEHDR)));
}

int32_t wq_pause(PlatWaveQueue* handle)
{
    auto* q = static_cast<WaveQueue*>(handle);
    return wave_result(waveOutPause(q->device));
}

int32_t wq_restart(PlatWaveQueue* handle)
{
    auto* q = static_cast<WaveQueue*>(handle);
    return wave_result(waveOutRestart(q->device));
}

int32_t wq_reset(PlatWaveQueue* handle)
{
    auto* q = static_cast<WaveQueue*>(handle);
    // Stops output and hands every queued header back marked done.
    return wave_result(waveOutReset(q->device));
}

int32_t wq_position(PlatWaveQueue* handle, uint64_t* bytes)
{
    auto* q = static_cast<WaveQueue*>(handle);
    MMTIME t{};
    t.wType = TIME_BYTES;
    // The count starts again after wq_reset; t.u.cb is 32 bits wide and is widened into *bytes.
    MMRESULT r = waveOutGetPosition(q->device, &t, sizeof t);
    if (r != MMSYSERR_NOERROR)
        return wave_result(r);
    // A device that cannot count bytes answers in another unit; none of
    // ours does, so anything else counts as no progress.
    *bytes = t.wType == TIME_BYTES ? t.u.cb : 0;
    return PLAT_SOUND_OK;
}

int32_t wq_set_volume(PlatWaveQueue* handle, uint32_t levels)
{
    auto* q = static_cast<WaveQueue*>(handle);
    // waveOut packs left volume in the low word and right volume in the high word, each 0 to
    // 0xFFFF.
    return wave_result(waveOutSetVolume(q->device, levels));
}

// Initialised by position, so the order of entries must follow the field order of
// PlatSoundBackend.
const PlatSoundBackend kWin32Backend = {
    "win32",
    device_open,
    device_close,
    device_cooperate,
    device_set_format,
    sbuf_create,
    sbuf_release,
    sbuf_play,
    sbuf_stop,
    sbuf_status,
    sbuf_set_position,
    sbuf_get_position,
    sbuf_lock,
    sbuf_unlock,
    sbuf_restore,
    sbuf_set_volume,
    sbuf_set_pan,
    sbuf_set_frequency,
    wq_open,
    wq_close,
    wq_prepare,
    wq_unprepare,
    wq_write,
    wq_pause,
    wq_restart,
    wq_reset,
    wq_position,
    wq_set_volume,
    nullptr, // output latency and position: DirectSound and waveOut report what they have played themselves
    nullptr,
};

} // namespace

const PlatSoundBackend* plat_sound_system_backend()
{
    // The same static table on every call; it is never freed.
    return &kWin32Backend;
}

std::string plat_sound_system_error()
{
    // Fixed text: it does not say which step failed or why.
    return "no sound output could be opened (DirectSound and waveOut)";
}

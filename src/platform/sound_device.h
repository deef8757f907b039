// Sound output devices: the two shapes of device the sound drivers are
// written for, kept as close to the system interfaces they stand for that a
// backend can be a thin wrapper around them.
//
//  - A looping buffer: a ring of PCM bytes in the device's memory that plays
//    round and round once started. The caller polls two cursors and writes
//    behind the play cursor through a lock that may return two regions (split
//    at the end of the ring). Every open buffer that plays is mixed.
//  - A header queue: the caller hands the device headers (a data pointer and
//    a length) that play one after another; the device raises a header's
//    done flag once its last byte has played.
//
// Backends: "sdl" (the system's, on Linux: one SDL audio device mixing every
// open buffer and queue), later "win32" (DirectSound buffers, waveOut
// queues), and "test" (a device on the platform clock with fault switches,
// see sound_test.h). plat_sound_select_backend picks one while nothing is
// open; the default is the system's.
//
// Units and conventions, shared by every backend:
//  - Sizes, offsets, cursors and positions are in bytes of the opened
//    format, always whole sample frames (bits / 8 x channels bytes).
//  - Results are PLAT_SOUND_OK (0) or one of the negative PLAT_SOUND_*
//    errors below.
//  - Volume is attenuation in hundredths of a decibel, 0 (full) down to
//    -10000 (silent). Pan is in hundredths of a decibel too: -10000 silences
//    the right channel, 10000 the left one, 0 is centre (both at full).
//  - The sample format is PCM: unsigned 8-bit or signed 16-bit
//    little-endian, interleaved left/right.
//
// Threads: a device, buffer or queue may be used from any thread, one call
// at a time per object (the sound drivers serialise their calls with the
// stream's sound lock). The backend may run a mixing thread of its own: a
// buffer's memory between lock and unlock, and a header's data from write
// until its done flag is set, belong to the caller; everything else the
// backend reads on its own schedule.
#pragma once
#include <string>
#include <cstdint>

struct PlatSoundDevice;
struct PlatSoundBuffer;
struct PlatWaveQueue;

struct PlatWaveFormat {
    uint32_t rate;     // sample frames per second
    uint32_t bits;     // 8 (unsigned) or 16 (signed little-endian)
    uint32_t channels; // 1 or 2
};

enum : int32_t {
    PLAT_SOUND_OK = 0,
    PLAT_SOUND_ERROR = -1,      // any other failure (bad argument, no memory)
    PLAT_SOUND_NO_DEVICE = -2,  // no sound output can be opened
    PLAT_SOUND_BAD_FORMAT = -3, // the device refuses this format
    PLAT_SOUND_LOST = -4,       // the buffer's memory was taken away: restore it, then retry
};

// Status bits of a looping buffer.
enum : uint32_t {
    PLAT_SBUF_PLAYING = 1,
    PLAT_SBUF_LOOPING = 4,
    PLAT_SBUF_LOST = 2,
};

// Picks the backend by name ("sdl", "win32", "test"; null or "" = the
// system's). Refused (0) while any device, buffer or queue is open, or for a
// name this build does not have; 1 on success.
int plat_sound_select_backend(const char* name);
// The name of the backend in use.
const char* plat_sound_backend_name();
// Why the system's sound output could not be opened the last time it failed
// (its library missing, no such output), or empty.
std::string plat_sound_system_error();

// ---- The device object that looping buffers are made on.

// Opens a device object, loading the system's sound support on first use.
// Each object is independent; the backend shares the real output device
// between them and opens it when the first buffer needs it. Null when the
// system has no sound output at all.
PlatSoundDevice* plat_sound_device_open();
void plat_sound_device_close(PlatSoundDevice* device);
// Asks for priority use of the output (on Windows: the cooperative level on
// the application's main window, found by the backend). OK when granted;
// only then may the mixing format be set.
int32_t plat_sound_device_cooperate(PlatSoundDevice* device);
// Sets the format the device mixes in (on Windows: the primary buffer's
// format, which also starts the primary buffer). Takes effect when the
// output device is next opened; a backend may ignore it while the output is
// already open (still OK).
int32_t plat_sound_device_set_format(PlatSoundDevice* device, const PlatWaveFormat* format);

// ---- Looping buffers.

// Creates a buffer of `bytes` (a multiple of the frame size) on a device:
// stopped, cursors at 0, volume 0, pan 0, frequency = format->rate, contents
// undefined. Volume, pan and frequency can be changed at any time.
int32_t plat_sbuf_create(PlatSoundDevice* device, const PlatWaveFormat* format, uint32_t bytes,
                         PlatSoundBuffer** out);
// Stops and frees the buffer; the device object stays open.
void plat_sbuf_release(PlatSoundBuffer* buffer);
// Starts (or keeps) playing, looping, from the play cursor.
int32_t plat_sbuf_play(PlatSoundBuffer* buffer);
// Stops playing; the cursors stay where the output stopped (play = write).
int32_t plat_sbuf_stop(PlatSoundBuffer* buffer);
// PLAT_SBUF_* bits.
int32_t plat_sbuf_status(PlatSoundBuffer* buffer, uint32_t* status);
// Moves both cursors to an offset (the buffer may be playing).
int32_t plat_sbuf_set_position(PlatSoundBuffer* buffer, uint32_t offset);
// The play cursor (the byte being heard now) and the write cursor (the
// first byte the caller may still change: the bytes from play up to write
// are already on their way to the output). Both move smoothly: a poll every
// few milliseconds sees them advance even when the output takes data in
// large periods.
int32_t plat_sbuf_get_position(PlatSoundBuffer* buffer, uint32_t* play, uint32_t* write);
// Locks `bytes` (at most the buffer size) from `offset` for writing: the
// first region runs to the end of the ring at most, the second (null, 0 when
// not needed) continues at offset 0. Until the matching unlock the backend's
// mixer may wait: keep it short. PLAT_SOUND_LOST when the buffer was lost.
int32_t plat_sbuf_lock(PlatSoundBuffer* buffer, uint32_t offset, uint32_t bytes, uint8_t** region1,
                       uint32_t* bytes1, uint8_t** region2, uint32_t* bytes2);
// Gives back exactly what lock returned.
int32_t plat_sbuf_unlock(PlatSoundBuffer* buffer, uint8_t* region1, uint32_t bytes1, uint8_t* region2,
                         uint32_t bytes2);
// Brings a lost buffer back (contents undefined, play state kept).
int32_t plat_sbuf_restore(PlatSoundBuffer* buffer);
int32_t plat_sbuf_set_volume(PlatSoundBuffer* buffer, int32_t attenuation);
int32_t plat_sbuf_set_pan(PlatSoundBuffer* buffer, int32_t pan);
// Plays the buffer's frames at another rate (frames per second).
int32_t plat_sbuf_set_frequency(PlatSoundBuffer* buffer, uint32_t rate);

// ---- Header queues.

// A header of queued sound, laid out like the system's own record so that a
// backend can hand it on unchanged (on 32-bit Windows it is a WAVEHDR).
// The caller owns the header and its data. `flags` is shared with the
// device: read and change it with plat_wave_flags / plat_wave_set_flags.
struct PlatWaveHeader {
    uint8_t* data;
    uint32_t length;   // bytes to play
    uint32_t recorded; // unused for output
    uintptr_t user;
    uint32_t flags;    // PLAT_WHDR_*
    uint32_t loops;
    PlatWaveHeader* next; // the backend's
    uintptr_t reserved;   // the backend's
};

enum : uint32_t {
    PLAT_WHDR_DONE = 1,     // set by the device once the header has played (or was reset)
    PLAT_WHDR_PREPARED = 2, // set by prepare, cleared by unprepare
    PLAT_WHDR_INQUEUE = 16, // set by write, cleared with DONE
};

inline uint32_t plat_wave_flags(const PlatWaveHeader* h)
{
    return __atomic_load_n(&h->flags, __ATOMIC_ACQUIRE);
}

inline void plat_wave_set_flags(PlatWaveHeader* h, uint32_t set, uint32_t clear)
{
    if (set)
        __atomic_fetch_or(&h->flags, set, __ATOMIC_ACQ_REL);
    if (clear)
        __atomic_fetch_and(&h->flags, ~clear, __ATOMIC_ACQ_REL);
}

// Opens a queue with the format (playing, empty, position 0, volume full).
// PLAT_SOUND_BAD_FORMAT when the device refuses the format, NO_DEVICE when
// there is none.
int32_t plat_wq_open(const PlatWaveFormat* format, PlatWaveQueue** out);
// Closes a queue; it must hold no header (reset first).
int32_t plat_wq_close(PlatWaveQueue* queue);
// Prepares / unprepares a header for this queue (sets / clears PREPARED).
int32_t plat_wq_prepare(PlatWaveQueue* queue, PlatWaveHeader* header);
int32_t plat_wq_unprepare(PlatWaveQueue* queue, PlatWaveHeader* header);
// Queues a prepared header behind the ones queued before it. The caller
// clears DONE before the write; the device sets it once the header's last
// byte has been heard.
int32_t plat_wq_write(PlatWaveQueue* queue, PlatWaveHeader* header);
// Pause holds the output where it is; restart continues it.
int32_t plat_wq_pause(PlatWaveQueue* queue);
int32_t plat_wq_restart(PlatWaveQueue* queue);
// Stops the output, marks every queued header done and sets the position
// back to 0; the pause state is kept.
int32_t plat_wq_reset(PlatWaveQueue* queue);
// Bytes played since the open or the last reset (moves smoothly between the
// output's periods).
int32_t plat_wq_position(PlatWaveQueue* queue, uint64_t* bytes);
// Volume: left level in the low 16 bits, right in the high 16 bits, each
// 0 (silent) to 0xFFFF (full), linear.
int32_t plat_wq_set_volume(PlatWaveQueue* queue, uint32_t levels);

// ---- The output behind every buffer and queue.

// How long the output takes to be heard once the cursors and positions
// above have passed it (the output's own buffer), in milliseconds: 0 while
// nothing is open, for an output that writes a file, or when the backend
// cannot tell.
uint32_t plat_sound_output_latency_ms();
// Where the output is: sample frames of its own format since it opened (the
// frame going out now, moving smoothly between periods), its rate, and the
// first frame that was not silence (~0 while none was). For a measurement
// from outside: a file-writing output's file holds that frame at that index
// plus however much silence the system wrote before the count began (its
// first sound tells how much). PLAT_SOUND_ERROR while nothing is open or when
// the backend cannot tell.
int32_t plat_sound_output_position(uint64_t* frames, uint32_t* rate, uint64_t* first_sound);

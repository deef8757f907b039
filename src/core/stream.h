// The media stream: an open Kivo video. stream_open validates the file,
// allocates every buffer the stream needs in a few large blocks, chooses
// between streaming through a read-ahead ring and preloading the file, and
// loads the packet of frame 1. Playback is a cycle of stream_do_frame (decode
// the loaded packet), a copy to the display, stream_get_rects, and
// stream_next_frame (load the next packet, wrapping to frame 1).
//
// Threads: every stream call runs on the caller's (main) thread; opens must not
// run concurrently. The input worker reads into the ring under the input
// service's mutex, the sound worker drains the PCM rings under `sound_lock`.
#pragma once
#include "base/flags.h"
#include "input/file_input.h"
#include "input/iothread.h"
#include "sound/sound.h"
#include "sound/sound_track.h"
#include "video/vdec.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t STREAM_HEADER_SIZE = 44;
constexpr uint32_t STREAM_MAX_TRACKS = 8; // length of the one-shot track list
constexpr uint32_t STREAM_HISTORY_KINDS = 7;

// A complete file image in memory (OPEN_FROM_MEMORY). The image is not owned
// and must outlive the stream.
struct MemoryImage {
    const void* data;
    size_t size;
};

typedef int (*InputOpenFn)(FileInput* input, const void* source, uint32_t open_flags);

// Process-wide one-shot settings that the next stream_open consumes.
struct OpenOverrides {
    int32_t frame_rate_num; // -1: none
    uint32_t frame_rate_den;
    int32_t io_buffer_size; // -1: none
    int32_t simulate_rate;  // -1: none
    uint32_t track_count;
    uint32_t track_ids[STREAM_MAX_TRACKS];
    InputOpenFn input_open; // null: none
    // Consumed by every open: open the first 8 tracks of the file instead of
    // the track list, and the tracks' sound driver instead of the installed one.
    uint32_t all_tracks;
    SndOpenFn sound_open; // null: the installed driver
    // Consumed by every open as well, for callers that take untrusted files:
    // the largest picture accepted (0: any the memory limits allow; with a
    // limit, each side also at most STREAM_MAX_SIDE), and the bytes the
    // source holds (0: unknown), against which the header's tables are checked.
    uint64_t max_pixels;
    uint64_t source_size;
    // Sound each track's ring holds at least, in ms (0: the file's buffer).
    uint32_t audio_buffer_ms;
};

constexpr uint32_t STREAM_MAX_SIDE = 16384;

// The overrides the next open will see; main thread only.
OpenOverrides* stream_overrides();
// The reason of the last failed open ("" after a successful one).
const char* stream_error_text();

struct Rect {
    int32_t x, y, width, height;
};

struct VideoStream {
    // Geometry, flags and tables are set at open, then read-only; the frame
    // fields change with each packet on the main thread (current_frame is
    // also read by the sound worker, through the atomic helpers).
    uint32_t width, height; // display size (doubled by the scaling mode)
    uint32_t frame_count;
    uint32_t complete_frames; // frames whose packets the file holds whole (frame_count unless cut short)
    int32_t current_frame;  // 1-based frame whose packet is loaded, -1 before the first
    int32_t last_frame;     // current_frame before the last packet read or decode
    uint32_t rate_num, rate_den; // playback rate; rate_num 0 = as fast as possible
    uint32_t read_error;    // a packet came back short (the file is cut); cleared by a seek
    uint32_t flags;         // stream flags (OPEN_*), bits 28-30 the scaling mode
    uint32_t file_flags;
    uint32_t size_field;
    uint32_t revision;      // the magic's revision letter: 'f', 'g', 'h' or 'i'
    Rect rects[8];
    int32_t rect_count;     // -1 while not computed for the current frame
    uint32_t current_buffer; // planes[current_buffer] holds the newest frame
    uint8_t* planes[2];      // frame blocks (the same one when every frame is a key frame)
    uint8_t* alpha_planes[2];
    uint32_t luma_pitch, luma_height;
    uint32_t chroma_pitch, chroma_height;
    uint8_t* dirty_map;      // block_count bytes, then a 0 byte
    uint32_t blocks_across;
    uint32_t block_count;
    uint32_t largest_frame_size;
    uint32_t index_count;
    uint32_t track_count;
    uint32_t peak_second_bytes, peak_second_frame;
    uint32_t paused;
    uint8_t* packet;         // the current frame's packet
    uint32_t packet_size;    // its length in bytes
    const uint8_t* image;    // the video's packets in memory; null when streaming
    const uint32_t* frame_index;
    FileInput input;
    uint8_t* ring;
    uint32_t ring_request;
    uint32_t file_width, file_height;
    uint32_t* selected_tracks; // file track index of each track to open
    uint32_t selected_count;
    const uint32_t* track_sizes;
    const uint32_t* track_flags;
    const uint32_t* track_ids;

    // Pacing and statistics (main thread).
    uint32_t frames_decoded;
    uint32_t first_frame_time;
    uint32_t frame_start_time;
    uint32_t decode_end_time;
    uint32_t clock_start;      // 0: start the clock at its next use
    uint32_t clock_base_frame;
    uint32_t late_limit_ms;
    uint32_t frame_timer;
    uint32_t slowest_ms, slowest_frame;
    uint32_t second_slowest_ms, second_slowest_frame;
    uint32_t sound_on;
    uint32_t video_on;
    uint32_t total_memory;
    uint32_t video_ms, audio_ms, blit_ms;
    uint32_t open_ms;
    uint32_t file_rate_num, file_rate_den;
    uint32_t window_frames;    // frames in about one second
    uint32_t window_shift_bytes;
    uint32_t* history[STREAM_HISTORY_KINDS]; // window_frames entries each, newest first
    uint32_t last_copy_flags;

    int32_t last_decoded_frame;
    uint32_t decode_again;     // the packet loaded is the frame decoded last, looped onto (a one-frame file)
    uint32_t loop_check_time;
    uint32_t resync;

    uint32_t open_track_count;
    uint32_t sound_skips;
    SoundTrack* sound_tracks; // at least one record, even without sound

    uint32_t keep_dirty;
    uint32_t copy_skipped;
    uint32_t skipped_blits;
    BundleBuffers bundles;
    uint32_t frame_damage; // the decoded picture's guard events (BundleBuffers::damage)
    uint32_t audio_buffer_ms; // OpenOverrides::audio_buffer_ms of the open
    uint32_t late_copies;
    uint32_t clock_shift, clock_shift_step;
    uint32_t synced_frames;    // frames_decoded when the clock was last set by the sound
    uint32_t due_at;           // when the frame last found due was due (timer ms; 0: none)
    uint32_t present_lag16;    // due to presented, 1/16 ms, averaged over frames

    IoService sound_service; // its mutex is the sound lock
    uint32_t owns_image;     // the image was preloaded by the open (freed at close)
    void* plane_block;       // the second batch block
    uint32_t image_size;     // bytes of packet data the image holds (less than the index says when cut short)

    // Seeking: for each open track, the PCM bytes decoded before each packet
    // (frame_count + 1 entries per track), known for the first audio_known
    // packets; allocated by the first seek that needs it, freed at close.
    uint64_t* audio_starts;
    uint32_t audio_known;
    SndOpenFn sound_open; // the tracks' driver when not the installed one
};

// Opens a video. source is a file name (const char*), with OPEN_HANDLE a
// pointer to an open PlatFile positioned at the video's first byte (left
// open), with OPEN_FROM_MEMORY a pointer to a MemoryImage (not copied).
// Returns null with stream_error_text() set on failure.
VideoStream* stream_open(const void* source, uint32_t open_flags);

// The playback statistic and the ring size request: the largest byte count
// of `window` consecutive frames over the windows that start before the
// last frame's window (that one is left out), or, for a file of no more
// frames than the window, its average scaled to the window; its first frame
// (0-based), and whether every frame is a key frame.
uint32_t stream_peak_second(const uint32_t* index, uint32_t frame_count, uint32_t window, uint32_t* out_frame,
                            uint32_t* out_all_key);

// The true peak: the largest byte count of any `window` consecutive frames,
// the window ending with the last frame included; a file of no more frames
// than the window is one window (all its bytes). What kivo info reports and
// the encoder's peak rate keeps. Its first frame (0-based) in *out_frame.
uint32_t stream_peak_window(const uint32_t* index, uint32_t frame_count, uint32_t window, uint32_t* out_frame);
// Frames in the peak window: the frame rate rounded to whole frames, 1 to
// 100000 (rate_den must not be 0).
inline uint32_t stream_window_frames(uint32_t rate_num, uint32_t rate_den)
{
    const uint64_t window = (uint64_t{rate_num} + rate_den / 2) / rate_den;
    return static_cast<uint32_t>(window < 1 ? 1 : window > 100000 ? 100000 : window);
}

// Decodes the loaded packet (once): 0 when decoded now or before, 1 when the
// stream has a read error and nothing was decoded (the file ends before this
// frame's packet does).
int stream_do_frame(VideoStream* stream);
// The frame on show at ms milliseconds from the start: floor(ms x rate /
// 1000) + 1 at the file's own rate (may lie past the last frame).
uint64_t stream_frame_at_ms(const VideoStream* stream, uint64_t ms);
// Leaves a 1-based frame (clamped to the file) decoded exactly as decoding
// every frame from frame 1 would have left it: decodes forward from the key
// frame at or before it (or from the current frame when that is on the way).
// With SEEK_KEY_FRAME it stops at that key frame instead. The tracks' rings
// are emptied and refilled with the sound from the frame's time onward, the
// audio decoders primed as sequential decoding leaves them, and every block
// is marked changed. 0 on success, 1 when the file ends before the frame
// (then read_error is set).
int stream_seek(VideoStream* stream, uint32_t frame, uint32_t flags);
enum : uint32_t {
    SEEK_KEY_FRAME = 1,
};
// The 1-based key frame at or before a 1-based frame (1 when none is marked).
uint32_t stream_key_frame_at(const VideoStream* stream, uint32_t frame);
// The byte offset, in a track's PCM from the start, of the sound that belongs
// with the start of a 1-based frame.
uint64_t stream_audio_position(const VideoStream* stream, uint32_t file_track, uint32_t frame);

// Decodes the video part [video, end) of the loaded packet into the other
// plane set, which becomes the current one.
void stream_decode_picture(VideoStream* stream, const uint8_t* video, const uint8_t* end);
// Loads the next frame's packet, frame 1 after the last.
void stream_next_frame(VideoStream* stream);
// Loads the packet of a 1-based frame number (0 counts as 1).
void stream_read_packet(VideoStream* stream, uint32_t frame_number);
// The rectangles (display pixels, 0-8) changed by the current frame.
int32_t stream_get_rects(VideoStream* stream, uint32_t blit_flags);
// The bounding rectangle of the dirty blocks inside a region (pixels, all
// multiples of 16): 1 with *out set, or 0 when none is dirty.
int rect_bound(const uint8_t* map, uint32_t stride, const Rect& region, Rect* out);
// The area saved by the best split of a rectangle into two bounded halves.
uint32_t rect_best_split(const uint8_t* map, uint32_t stride, const Rect& rect, Rect* first, Rect* second);
void stream_close(VideoStream* stream);

// The display layer's shared scratch rows are freed by the close of any
// stream; the display registers the function that frees them here.
void stream_set_scratch_release(void (*release)());

// Blit flags that stream_get_rects looks at.
enum : uint32_t {
    BLIT_NO_BLIT = 0x4000000, // the surface is the screen itself or an overlay
    BLIT_SCALED = 0x8000000,  // the presentation is scaled: one rectangle at most
};

// Playback statistics over the whole playback.
struct PlaybackSummary {
    uint32_t width, height;
    uint32_t total_ms;
    uint32_t file_rate_num, file_rate_den;
    uint32_t rate_num, rate_den;
    uint32_t open_ms;
    uint32_t frame_count;
    uint32_t frames_played;
    uint32_t skipped_frames;
    uint32_t skipped_blits;
    uint32_t sound_skips;
    uint32_t blit_ms;
    uint32_t read_ms;
    uint32_t video_ms, audio_ms;
    uint32_t idle_read_ms, background_read_ms;
    uint32_t device_rate;
    uint32_t slowest_ms, second_slowest_ms;
    uint32_t slowest_frame, second_slowest_frame;
    uint32_t average_rate;
    uint32_t average_frame_size;
    uint32_t total_memory;
    uint32_t input_buffer_size;
    uint32_t input_peak;
    uint32_t peak_second_bytes;
    uint32_t peak_second_frame;
};

// Statistics over the last k frames.
struct RecentStats {
    uint32_t frame;
    uint32_t rate_num_a, rate_num_b;
    uint32_t frames;
    uint32_t elapsed_ms;
    uint32_t video_ms, audio_ms;
    uint32_t read_ms, idle_read_ms, background_read_ms;
    uint32_t blit_ms;
    uint32_t wanted, buffered;
    uint32_t data_rate;
};

// Pacing: 0 when the next frame is due (or the caller must go on), non-zero
// while the caller should wait. Frames are due on the millisecond clock,
// counted from its start; with sound playing the clock follows the sound's
// own position once per frame (snd_audio_clock), aiming ahead by the time a
// due frame takes to be presented, so a device whose rate is a little off,
// a sound skip or a stalled device cannot leave picture and sound apart.
int stream_wait(VideoStream* stream);
// Milliseconds until the next frame is due by the clock, 0 when it is due,
// paused, or not yet timed: how long a caller whose stream_wait said wait
// may sleep without making the frame late.
uint32_t stream_due_in(const VideoStream* stream);
// Pauses (on != 0) or resumes; returns the new paused state (0 for null).
int stream_pause(VideoStream* stream, int on);
// Starts the pacing clock if it is stopped.
void stream_start_clock(VideoStream* stream);
// Closes the timing of the current frame.
void stream_time_frame(VideoStream* stream, uint32_t now);
void stream_summary(VideoStream* stream, PlaybackSummary* summary);
void stream_recent_stats(VideoStream* stream, uint32_t k, RecentStats* stats);

// The main thread's own read-ahead while it has time (decode and display
// copy): one chunk when the ring is below 75 % and the input is free; when
// the input worker holds it, yields the processor (unless the stream has no
// worker, OPEN_NO_THREAD).
void stream_top_up(VideoStream* stream);

// Registers the stream's background jobs on the process-wide workers (input
// job unless OPEN_NO_THREAD or in memory; sound job with polled tracks), and
// removes them again at close.
void stream_start_jobs(VideoStream* stream);
void stream_stop_jobs(VideoStream* stream);

// The newest frame's chroma planes: the first one is Cr and the second Cb,
// unless the revision exchanges their roles.
inline void stream_chroma_planes(const VideoStream* s, const uint8_t** cb, const uint8_t** cr)
{
    const uint8_t* first = s->planes[s->current_buffer] + static_cast<size_t>(s->luma_pitch) * s->luma_height;
    const uint8_t* second = first + static_cast<size_t>(s->chroma_pitch) * s->chroma_height;
    const bool swap = (s->flags & OPEN_SWAP_CHROMA) != 0;
    *cr = swap ? second : first;
    *cb = swap ? first : second;
}

// Offset of frame i's packet (bit 0, the key-frame bit, cleared).
inline uint32_t stream_frame_offset(const VideoStream* s, uint32_t i)
{
    return s->frame_index[i] & ~1u;
}

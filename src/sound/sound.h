// The sound-track service: opens a stream's audio tracks on the installed
// sound driver, takes the decoded PCM of every frame into each track's ring,
// and feeds the driver from the rings (converting to unsigned 8-bit when the
// driver was opened for 8 bits).
//
// Threads and locks: the stream's `sound_lock` is the mutex of its sound
// IoService (stream->sound_service; null until the service is registered on
// the sound worker, in which case everything runs unlocked on the main
// thread). Ring writers (the frame step, snd_set_on) wait for it; snd_service
// only tries it and returns at once when it is busy. `buffered` is also
// changed with atomic adds. Driver slots are called with the lock held,
// except close and the volume and pan setters.
#pragma once
#include "sound/sound_track.h"

#include <cstdint>

struct VideoStream;
struct IoService;

// A driver's open operation: clears and fills the track record (slots,
// min_feed, feed_mask, latency_ms, rate_scale, its private part) for the
// given format; nonzero on success. The stream is passed for its frame count
// and frame rate.
typedef int32_t (*SndOpenFn)(SoundTrack* track, uint32_t rate, uint32_t bits, uint32_t channels,
                             uint32_t open_flags, VideoStream* stream);
// A driver's entry: returns its open operation for the argument, or null.
typedef SndOpenFn (*SndDriverEntry)(void* argument);

// Installs a driver entry (main thread, normally once at start-up). A null
// entry gives 0; a different entry than the installed one is refused once any
// sound track was opened. Returns nonzero when an open operation is current.
int snd_select_driver(SndDriverEntry entry, void* argument);
// Forgets the installed entry, the open operation and the opened-track count
// (process teardown and tests).
void snd_reset_driver();

// Opens the stream's selected tracks (stream->selected_tracks, in order) on
// the current driver: ring, decoder, preload and end-of-video figures. Tracks
// that cannot be opened are dropped from the list. Sets open_track_count and,
// with tracks, sound_on = 1. Main thread, during the stream open. Returns
// open_track_count.
uint32_t snd_open_tracks(VideoStream* stream);
// Closes every open track: the driver's close, then frees decoder and ring.
void snd_close_tracks(VideoStream* stream);

// Producer side: appends bytes of 16-bit PCM (null = silence) to the ring,
// whole samples only (the stray byte of an odd count is dropped),
// dropping the oldest bytes when it would overflow. Caller holds sound_lock.
void snd_push(SoundTrack* track, const int16_t* pcm, uint32_t bytes);
// The audio part of a frame packet at p: decodes every open track's packet
// into its ring under sound_lock (taken once, waiting) and steps over the
// others. Returns where the video part starts (end when the audio part is
// damaged).
const uint8_t* snd_decode_audio(VideoStream* stream, const uint8_t* p, const uint8_t* end);

// Moves PCM from the rings into the drivers; returns at once when sound_lock
// is busy. Any thread.
void snd_service(VideoStream* stream);
// Tops the track's ring up to preload_bytes with silence placed before the
// unread data; returns the milliseconds inserted. Caller holds sound_lock.
uint32_t snd_fill_silence(SoundTrack* track);
// Turns every track's output device on or off (see the sound on/off rules);
// nonzero when any driver reported its device on.
int snd_set_on(VideoStream* stream, int on);

// Lets the last audio play out at the end of playback: appends up to
// silence_ms of silence behind it (as the rings have room), so the drivers
// keep their devices going, and serves them until the devices' own
// positions have passed the last byte of sound (a driver without a queued
// slot: until it took all the silence). Main thread, instead of pacing
// frames; gives up after a few times silence_ms when a device does not
// move. Returns at once for a paused stream or one whose sound is off:
// nothing would play.
void snd_play_out(VideoStream* stream, uint32_t silence_ms);
// The silence for snd_play_out with the header-queue driver (nonzero) or the
// looping-buffer one: a little more than that driver holds, so even a driver
// that cannot tell its position has played the audio when it returns.
uint32_t snd_play_out_ms(int header_queue);

// The frame advance's sound check: clears the tracks' underrun flags and
// returns 1 when one of them ran dry after frame 1 and before the last three
// quarters of a second (a resynchronisation is due).
int snd_check_underruns(VideoStream* stream);
// The resynchronisation: counts a sound skip, holds sound_lock and the input
// job's mutex, turns the sound off, refills the read-ahead ring to 90 %,
// restarts the pacing clock and turns the sound on again.
void snd_resync(VideoStream* stream);

// The sound's clock: how far into the first track's decoded audio (ms from
// its first byte) the output is heard now, by the device's own position:
// the newest byte pushed less everything queued ahead of it in the ring and
// the device, less the output's latency. 1 and *ms, or 0 when it cannot be
// told now (no track, sound off or paused, the device not running, the
// sound lock busy). Main thread.
int snd_audio_clock(VideoStream* stream, int64_t* ms);

// After a seek refilled the rings from the frame on show: moves each open
// track's byte count (`pushed`) so that the sound's clock reads the first
// byte in its ring at the time the pacing gives that frame when its clock
// restarts (frames_before: the frames decoded before it, by the pacing's
// count). Caller holds sound_lock or runs before the sound worker sees it.
void snd_rebase_clock(VideoStream* stream, uint32_t frames_before);
// Bytes of a track's sound from the frame about to play to the end of the
// video, in the format the driver was opened with: what a driver's start-up
// amount may wait for at most (a seek near the end leaves less than it
// would take at the start).
uint64_t snd_bytes_left(const VideoStream* stream, uint64_t bytes_per_second);

// The sound IoService's callbacks (owner = the stream).
uint32_t snd_job_due(IoService* service, uint32_t tick);
void snd_job_run(IoService* service, uint32_t tick);

// Bytes of audio kept ahead: rate x channels x 2 x (750 - latency) ms,
// rounded down to 4 bytes, at most ring_size.
uint32_t snd_preload_bytes(uint32_t rate, uint32_t channels, uint32_t latency_ms, uint32_t ring_size);

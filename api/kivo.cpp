// The public C interface over the stream core. Each KivoVideo owns one
// VideoStream; everything a video's open needs is handed to the core inside
// one locked section, so the core's one-shot settings, its batch allocator
// and its last-error text never carry over from one video to another. The
// display conversion tables are shared by the whole process and rebuilt for
// the format of each copy, so copies (and closes, which free the shared
// conversion rows) take the same lock; decoding runs unlocked. No caller
// callback runs under the lock: an open through a reader lets go of it
// around every read (the core took its settings before the first read), and
// the reader's close is called after the stream is gone.
#include "kivo/kivo.h"
#include "internal.h"

#include "audio/adec.h"
#include "base/flags.h"
#include "core/stream.h"
#include "display/copy.h"
#include "input/iothread.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "platform/sound_device.h"
#include "sound/dsound.h"
#include "sound/pull.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

struct KivoVideo {
    VideoStream* stream = nullptr;
    uint32_t decoded = 0;      // 1-based frame in the planes, 0 before the first
    uint32_t fresh = 0;        // frames decoded since the last copy
    int last_format = 0;       // format of the last copy
    KivoReader reader{};       // kivo_open_reader's callbacks
    int64_t reader_size = -1;  // what the reader's size callback said, -1 unknown
    bool opening = false;      // inside the open, which holds g_shared
    bool io_failed = false;    // the reader reported an error since the last reset
    uint64_t io_failed_at = 0; // the offset it failed at
    uint64_t available = 0;    // bytes the source holds (0: as the header says)
    uint32_t plays_sound = 0;  // KIVO_OPTION_PLAY_SOUND: the device drains the rings
    // The sound calls may run on another thread: a pull stream has no sound
    // job, so its sound lock is made here (and freed after the stream).
    PlatMutex* sound_mutex = nullptr;
    // Where each open track's sound stands, in sample frames, under the
    // sound lock: the position of the ring's start at the last seek (or 0),
    // what was read since, and the track's drop count then.
    uint64_t audio_base[STREAM_MAX_TRACKS] = {};
    uint64_t audio_read[STREAM_MAX_TRACKS] = {};
    uint64_t audio_dropped_base[STREAM_MAX_TRACKS] = {};
};

namespace {

std::mutex g_shared; // the core's open state, and the display's shared tables

#define KIVO_STR2(x) #x
#define KIVO_STR(x) KIVO_STR2(x)
const char g_version[] = KIVO_STR(KIVO_VERSION_MAJOR) "." KIVO_STR(KIVO_VERSION_MINOR) "." KIVO_STR(KIVO_VERSION_PATCH);

// --- The caller's reader as an input driver ---------------------------------

KivoVideo* reader_video(FileInput* in)
{
    return static_cast<KivoVideo*>(in->source);
}

uint32_t reader_read(FileInput* in, uint32_t offset, void* dest, uint32_t size)
{
    KivoVideo* v = reader_video(in);
    const uint64_t at = offset == FIN_CURRENT ? in->file_pos : offset;
    uint64_t want = size;
    if (v->reader_size >= 0)
        want = at >= static_cast<uint64_t>(v->reader_size) ? 0 : std::min<uint64_t>(size, v->reader_size - at);
    // The caller's code may take its time or open and close other videos:
    // an open lets go of the library's lock while it waits for the bytes.
    if (v->opening)
        g_shared.unlock();
    uint32_t done = 0;
    while (done < want) {
        const int64_t got = v->reader.read(v->reader.user, at + done, static_cast<uint8_t*>(dest) + done,
                                           static_cast<size_t>(want - done));
        if (got < 0) {
            v->io_failed = true;
            v->io_failed_at = at + done;
        }
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(std::min<int64_t>(got, want - done));
    }
    if (v->opening)
        g_shared.lock();
    in->file_pos = in->stream_pos = static_cast<uint32_t>(at + done);
    in->at_end = done < size;
    return done;
}

uint32_t reader_read_frame(FileInput* in, uint32_t, uint32_t offset, void* dest, uint32_t size)
{
    return reader_read(in, offset, dest, size);
}

uint32_t reader_buffer_size(FileInput*, uint32_t)
{
    // Reads go straight to the reader, a packet at a time when it is needed:
    // the ring stays unused, and a small one never makes the open read the
    // whole video ahead.
    return 32;
}

void reader_set_info(FileInput* in, uint8_t*, uint32_t, uint32_t file_size, uint32_t)
{
    in->file_size = file_size;
}

int32_t reader_idle(FileInput*)
{
    return 0;
}

void reader_close(FileInput*)
{
    // The caller's close runs after the stream is gone, outside the lock
    // (call_reader_close).
}

void call_reader_close(KivoVideo* v)
{
    if (v->reader.close)
        v->reader.close(v->reader.user);
    v->reader.close = nullptr;
}

int reader_open(FileInput* in, const void* source, uint32_t)
{
    std::memset(static_cast<void*>(in), 0, sizeof *in);
    in->file = PLAT_NO_FILE;
    in->source = const_cast<void*>(source);
    in->read_header = reader_read;
    in->read_frame = reader_read_frame;
    in->get_buffer_size = reader_buffer_size;
    in->set_info = reader_set_info;
    in->idle = reader_idle;
    in->close = reader_close;
    return 1;
}

// --- Opening ------------------------------------------------------------------

void set_error(const KivoOptions* options, const char* text)
{
    if (options && options->error_text && options->error_text_size > 0)
        std::snprintf(options->error_text, options->error_text_size, "%s", text);
}

int status_of_open_error(const std::string& text)
{
    if (text.find("memory") != std::string::npos)
        return KIVO_ERROR_MEMORY;
    if (text.find("opening") != std::string::npos)
        return KIVO_ERROR_IO;
    return KIVO_ERROR_FORMAT;
}

constexpr uint32_t KNOWN_OPTIONS = KIVO_OPTION_PLAY_SOUND | KIVO_OPTION_NO_ALPHA | KIVO_OPTION_NO_AUDIO |
                                   KIVO_OPTION_NO_THREAD;

int fail_open(const KivoOptions* options, KivoVideo* v, int status, const std::string& text)
{
    set_error(options, text.c_str());
    call_reader_close(v); // a failed open may not have reached the input's close
    delete v;
    return status;
}

// The reason an open's own choices cannot be met by the opened stream, or empty.
std::string check_opened(const KivoVideo* v, const KivoOptions* options, uint32_t option_flags, int* status)
{
    const VideoStream* s = v->stream;
    if (options && options->track_count && !(option_flags & KIVO_OPTION_NO_AUDIO)) {
        for (uint32_t r = 0; r < options->track_count; r++) {
            bool found = false;
            for (uint32_t t = 0; t < s->track_count && !found; t++)
                found = s->track_ids[t] == options->track_ids[r];
            if (!found) {
                *status = KIVO_ERROR_ARGUMENT;
                return "The file has no audio track with id " + std::to_string(options->track_ids[r]) + ".";
            }
        }
    }
    if ((option_flags & KIVO_OPTION_PLAY_SOUND) && s->open_track_count < s->selected_count) {
        *status = KIVO_ERROR_UNSUPPORTED;
        const std::string why = plat_sound_system_error();
        return "No sound output could be opened" + (why.empty() ? std::string(".") : ": " + why + ".");
    }
    return {};
}

int open_video(const void* source, uint32_t flags, const KivoOptions* options, KivoVideo* v, KivoVideo** out)
{
    const uint32_t option_flags = options ? options->flags : 0;
    if (option_flags & ~KNOWN_OPTIONS) {
        char text[80];
        std::snprintf(text, sizeof text, "Unknown option flags 0x%x.", option_flags & ~KNOWN_OPTIONS);
        return fail_open(options, v, KIVO_ERROR_ARGUMENT, text);
    }
    if (options && options->track_count > STREAM_MAX_TRACKS)
        return fail_open(options, v, KIVO_ERROR_ARGUMENT, "Too many tracks asked for.");
    if (!(option_flags & KIVO_OPTION_NO_ALPHA))
        flags |= OPEN_ALPHA;
    if (option_flags & KIVO_OPTION_NO_THREAD)
        flags |= OPEN_NO_THREAD;
    const bool play_sound = (option_flags & KIVO_OPTION_PLAY_SOUND) && !(option_flags & KIVO_OPTION_NO_AUDIO);
    std::string error;
    {
        std::lock_guard<std::mutex> hold(g_shared);
        SndOpenFn sound_open = pull_open;
        if (play_sound) {
            sound_open = dsnd_driver_entry(nullptr);
            if (!sound_open) {
                const std::string why = plat_sound_system_error();
                error = "No sound output could be opened" + (why.empty() ? std::string(".") : ": " + why + ".");
            }
        }
        if (error.empty()) {
            OpenOverrides* ov = stream_overrides();
            ov->frame_rate_num = -1;
            ov->simulate_rate = -1;
            ov->io_buffer_size = -1;
            if (options && options->read_buffer_size) {
                ov->io_buffer_size = static_cast<int32_t>(std::min<uint32_t>(options->read_buffer_size, 0x7FFFFFFF));
                flags |= OPEN_IO_SIZE;
            }
            flags |= OPEN_TRACKS;
            ov->track_count = 0;
            if (option_flags & KIVO_OPTION_NO_AUDIO) {
                ov->all_tracks = 0;
            } else if (options && options->track_count) {
                ov->track_count = options->track_count;
                std::memcpy(ov->track_ids, options->track_ids, sizeof ov->track_ids);
            } else {
                ov->all_tracks = 1;
            }
            ov->input_open = (flags & OPEN_CUSTOM_INPUT) ? reader_open : nullptr;
            ov->sound_open = sound_open;
            ov->max_pixels = !options || !options->max_pixels    ? KIVO_DEFAULT_MAX_PIXELS
                             : options->max_pixels == UINT64_MAX ? 0
                                                                 : options->max_pixels;
            ov->source_size = v->available;
            ov->audio_buffer_ms = options ? options->audio_buffer_ms : 0;
            v->opening = true;
            v->stream = stream_open(source, flags);
            v->opening = false;
            if (!v->stream)
                error = stream_error_text();
            ov->input_open = nullptr;
        }
    }
    if (!v->stream) {
        if (v->io_failed)
            return fail_open(options, v, KIVO_ERROR_IO,
                             "The reader failed at byte " + std::to_string(v->io_failed_at) + ".");
        if (play_sound && error.rfind("No sound output", 0) == 0)
            return fail_open(options, v, KIVO_ERROR_UNSUPPORTED, error);
        return fail_open(options, v, status_of_open_error(error), error.empty() ? "Error opening file." : error);
    }
    int status = KIVO_OK;
    error = check_opened(v, options, option_flags, &status);
    if (!error.empty()) {
        {
            std::lock_guard<std::mutex> hold(g_shared);
            stream_close(v->stream);
        }
        return fail_open(options, v, status, error);
    }
    v->plays_sound = play_sound ? 1 : 0;
    VideoStream* s = v->stream;
    if (s->open_track_count && !s->sound_service.mutex) {
        v->sound_mutex = plat_mutex_create();
        s->sound_service.mutex = v->sound_mutex;
    }
    *out = v;
    return KIVO_OK;
}

int bad_open_arguments(const KivoOptions* options, KivoVideo** video)
{
    if (video)
        *video = nullptr;
    set_error(options, "A required argument is null.");
    return KIVO_ERROR_ARGUMENT;
}

// Frames whose packets the source holds whole.
uint32_t complete_frames(const KivoVideo* video)
{
    const VideoStream* s = video->stream;
    if (video->available == 0)
        return s->frame_count;
    uint32_t complete = 0;
    while (complete < s->frame_count && stream_frame_offset(s, complete + 1) <= video->available)
        complete++;
    return complete;
}

// Why a copy with this pitch and format cannot be made (a status), or KIVO_OK.
int copy_refused(const KivoVideo* video, int32_t pitch, int format)
{
    const int bpp = kivo_format_bytes_per_pixel(format);
    if (bpp == 0 || pitch == INT32_MIN)
        return KIVO_ERROR_ARGUMENT;
    const int64_t row = static_cast<int64_t>(video->stream->width) * bpp;
    if ((pitch < 0 ? -static_cast<int64_t>(pitch) : pitch) < row)
        return KIVO_ERROR_ARGUMENT;
    if (format == KIVO_FORMAT_YV12 && pitch < 0)
        return KIVO_ERROR_UNSUPPORTED;
    return KIVO_OK;
}

} // namespace

extern "C" {

const char* kivo_version(void)
{
    return g_version;
}

const char* kivo_status_text(int status)
{
    switch (status) {
    case KIVO_OK: return "done";
    case KIVO_END: return "end of video";
    case KIVO_ERROR_ARGUMENT: return "invalid argument";
    case KIVO_ERROR_IO: return "the file cannot be opened or read";
    case KIVO_ERROR_FORMAT: return "not a Kivo file, or its tables are damaged";
    case KIVO_ERROR_TRUNCATED: return "the file ends early";
    case KIVO_ERROR_MEMORY: return "out of memory";
    case KIVO_ERROR_UNSUPPORTED: return "not supported for this video or format";
    case KIVO_ERROR_STATE: return "no frame decoded yet";
    default: return "unknown status";
    }
}

int kivo_open_file(const char* path, const KivoOptions* options, KivoVideo** video)
{
    if (!path || !video)
        return bad_open_arguments(options, video);
    *video = nullptr;
    KivoVideo* v = new (std::nothrow) KivoVideo;
    if (!v)
        return KIVO_ERROR_MEMORY;
    // The system's reason for a file that cannot be opened (missing, a
    // directory, no permission), and its size for the count of whole frames.
    const PlatFile f = plat_file_open_read(path);
    if (f == PLAT_NO_FILE)
        return fail_open(options, v, KIVO_ERROR_IO, std::string("Cannot open \"") + path + "\": " + plat_error_text() + ".");
    const int64_t size = plat_file_size(f);
    plat_file_close(f);
    v->available = size > 0 ? static_cast<uint64_t>(size) : 0;
    return open_video(path, 0, options, v, video);
}

int kivo_open_memory(const void* data, size_t size, const KivoOptions* options, KivoVideo** video)
{
    if (!data || !video)
        return bad_open_arguments(options, video);
    *video = nullptr;
    KivoVideo* v = new (std::nothrow) KivoVideo;
    if (!v)
        return KIVO_ERROR_MEMORY;
    const MemoryImage image{data, size}; // read during the open only; the stream keeps data
    v->available = size;
    return open_video(&image, OPEN_FROM_MEMORY, options, v, video);
}

int kivo_open_reader(const KivoReader* reader, const KivoOptions* options, KivoVideo** video)
{
    if (!reader || !reader->read || !video)
        return bad_open_arguments(options, video);
    *video = nullptr;
    KivoVideo* v = new (std::nothrow) KivoVideo;
    if (!v)
        return KIVO_ERROR_MEMORY;
    v->reader = *reader;
    if (reader->size) {
        v->reader_size = reader->size(reader->user);
        v->available = v->reader_size > 0 ? static_cast<uint64_t>(v->reader_size) : 0;
    }
    // The reader is called on the caller's thread only (no background
    // reading), so its callbacks need no locks of their own.
    KivoOptions local = options ? *options : KivoOptions{};
    local.flags |= KIVO_OPTION_NO_THREAD;
    return open_video(v, OPEN_CUSTOM_INPUT, &local, v, video);
}

void kivo_close(KivoVideo* video)
{
    if (!video)
        return;
    {
        std::lock_guard<std::mutex> hold(g_shared);
        stream_close(video->stream);
    }
    if (video->sound_mutex)
        plat_mutex_destroy(video->sound_mutex);
    call_reader_close(video);
    delete video;
}

void kivo_get_info(const KivoVideo* video, KivoInfo* info)
{
    if (!info)
        return;
    std::memset(info, 0, sizeof *info);
    if (!video)
        return;
    const VideoStream* s = video->stream;
    info->width = s->width;
    info->height = s->height;
    // A source cut short holds fewer frames than its header says: the
    // figures count the complete ones, those kivo_next_frame() delivers.
    const uint32_t complete = complete_frames(video);
    info->frame_count = complete;
    info->rate_num = s->file_rate_num;
    info->rate_den = s->file_rate_den;
    info->duration = static_cast<double>(complete) * s->file_rate_den / s->file_rate_num;
    for (uint32_t i = 0; i < complete; i++)
        info->key_frame_count += s->frame_index[i] & 1u;
    info->has_alpha = (s->file_flags & FILE_ALPHA) ? 1 : 0;
    info->track_count = s->track_count;
    for (uint32_t t = 0; t < s->track_count && t < 8; t++) {
        KivoTrackInfo& k = info->tracks[t];
        k.id = s->track_ids[t];
        k.rate = s->track_flags[t] & TRACK_RATE_MASK;
        k.channels = track_channels(s->track_flags[t]);
        k.bits = (s->track_flags[t] & TRACK_16BIT) ? 16 : 8;
        for (uint32_t o = 0; o < s->open_track_count; o++) {
            if (s->selected_tracks[o] == t) {
                k.open = 1;
                k.open_index = o;
            }
        }
    }
}

int kivo_next_frame(KivoVideo* video)
{
    if (!video)
        return KIVO_ERROR_ARGUMENT;
    VideoStream* s = video->stream;
    if (video->decoded >= s->frame_count)
        return KIVO_END;
    const uint32_t target = video->decoded + 1;
    video->io_failed = false;
    if (s->current_frame != static_cast<int32_t>(target)) {
        if (s->current_frame == static_cast<int32_t>(video->decoded))
            stream_next_frame(s);
        else
            stream_read_packet(s, target);
    } else if (s->read_error) {
        // The packet came back short last time: ask the source again (a
        // reader may have recovered).
        s->read_error = 0;
        stream_read_packet(s, target);
    }
    if (stream_do_frame(s) != 0)
        return video->io_failed ? KIVO_ERROR_IO : KIVO_ERROR_TRUNCATED;
    video->decoded = target;
    video->fresh++;
    return KIVO_OK;
}

int kivo_seek(KivoVideo* video, uint32_t frame, uint32_t flags)
{
    if (!video || (flags & ~KIVO_SEEK_KEY_FRAME))
        return KIVO_ERROR_ARGUMENT;
    VideoStream* s = video->stream;
    video->io_failed = false;
    // The sound thread sees the rings before the seek or after it, with
    // their positions, never in between.
    const bool locked = iot_lock(&s->sound_service) != 0;
    int r = stream_seek(s, frame, (flags & KIVO_SEEK_KEY_FRAME) ? uint32_t{SEEK_KEY_FRAME} : 0u);
    video->fresh = 2; // the next copy converts everything
    int status = KIVO_OK;
    if (r != 0) {
        status = video->io_failed ? KIVO_ERROR_IO : KIVO_ERROR_TRUNCATED;
        // Back to where the video was: its frame decoded again (or, before
        // the first frame, frame 1 ready for the next kivo_next_frame()).
        const uint32_t was = video->decoded;
        r = stream_seek(s, was ? was : 1, 0);
        if (r != 0)
            video->decoded = 0;
    }
    if (r == 0) {
        for (uint32_t k = 0; k < s->open_track_count; k++) {
            const uint32_t frame_bytes = 2 * track_channels(s->track_flags[s->selected_tracks[k]]);
            video->audio_base[k] = stream_audio_position(s, s->selected_tracks[k], static_cast<uint32_t>(s->current_frame)) / frame_bytes;
            video->audio_read[k] = 0;
            video->audio_dropped_base[k] = s->sound_tracks[k].dropped_bytes / frame_bytes;
        }
    }
    if (locked)
        iot_unlock(&s->sound_service);
    if (status != KIVO_OK)
        return status;
    video->decoded = static_cast<uint32_t>(s->current_frame);
    return KIVO_OK;
}

int kivo_seek_time(KivoVideo* video, int64_t ms, uint32_t flags)
{
    if (!video || ms < 0)
        return KIVO_ERROR_ARGUMENT;
    const uint64_t frame = stream_frame_at_ms(video->stream, static_cast<uint64_t>(ms));
    return kivo_seek(video, static_cast<uint32_t>(std::min<uint64_t>(frame, video->stream->frame_count)), flags);
}

uint32_t kivo_frame_damage(const KivoVideo* video)
{
    return video && video->decoded ? video->stream->frame_damage : 0;
}

int kivo_frame_due(KivoVideo* video)
{
    if (!video)
        return KIVO_ERROR_ARGUMENT;
    return stream_wait(video->stream) == 0 ? 1 : 0;
}

uint32_t kivo_frame_number(const KivoVideo* video)
{
    return video ? video->decoded : 0;
}

int kivo_format_bytes_per_pixel(int format)
{
    if (format < KIVO_FORMAT_BGR24 || format > KIVO_FORMAT_YV12)
        return 0;
    return copy_bytes_per_pixel(static_cast<uint32_t>(format));
}

size_t kivo_frame_size(const KivoVideo* video, int format, int32_t pitch)
{
    if (!video || copy_refused(video, pitch, format) != KIVO_OK)
        return 0;
    const size_t rows = video->stream->height;
    const size_t row = pitch < 0 ? static_cast<size_t>(-static_cast<int64_t>(pitch)) : static_cast<size_t>(pitch);
    size_t size = row * rows;
    if (format == KIVO_FORMAT_YV12)
        size += 2 * (row / 2) * (rows / 2);
    return size;
}

int kivo_copy_frame(KivoVideo* video, void* pixels, int32_t pitch, int format, uint32_t flags)
{
    if (!video || !pixels || (flags & ~KIVO_COPY_CHANGED_ONLY))
        return KIVO_ERROR_ARGUMENT;
    if (const int refused = copy_refused(video, pitch, format))
        return refused;
    VideoStream* s = video->stream;
    if (video->decoded == 0)
        return KIVO_ERROR_STATE;
    // Only the blocks of one decode are marked: with more frames (or a seek)
    // since the last copy, or another format, everything is converted.
    uint32_t copy_flags = static_cast<uint32_t>(format) | COPY_NO_SKIP;
    if (!(flags & KIVO_COPY_CHANGED_ONLY) || video->fresh != 1 || video->last_format != format)
        copy_flags |= COPY_FULL;
    {
        std::lock_guard<std::mutex> hold(g_shared);
        // The caller points at the top row; the converters take the start of
        // a bottom-up buffer, whose last row is the top one.
        uint8_t* buffer = static_cast<uint8_t*>(pixels);
        if (pitch < 0)
            buffer += static_cast<ptrdiff_t>(pitch) * (static_cast<ptrdiff_t>(s->height) - 1);
        copy_to_buffer(s, buffer, pitch, static_cast<int>(s->height), 0, 0, 0, 0,
                       static_cast<int>(s->width), static_cast<int>(s->height), copy_flags);
    }
    video->fresh = 0;
    video->last_format = format;
    return KIVO_OK;
}

int kivo_get_planes(KivoVideo* video, KivoPlanes* planes)
{
    if (!video || !planes)
        return KIVO_ERROR_ARGUMENT;
    std::memset(planes, 0, sizeof *planes);
    if (video->decoded == 0)
        return KIVO_ERROR_STATE;
    VideoStream* s = video->stream;
    planes->y = s->planes[s->current_buffer];
    stream_chroma_planes(s, &planes->u, &planes->v);
    planes->alpha = s->alpha_planes[s->current_buffer];
    planes->y_pitch = static_cast<int32_t>(s->luma_pitch);
    planes->uv_pitch = static_cast<int32_t>(s->chroma_pitch);
    planes->alpha_pitch = planes->alpha ? static_cast<int32_t>(s->luma_pitch) : 0;
    planes->width = s->file_width;
    planes->height = s->file_height;
    const int32_t count = stream_get_rects(s, 0);
    planes->rect_count = static_cast<uint32_t>(std::max(count, 0));
    for (int32_t i = 0; i < count; i++)
        planes->rects[i] = KivoRect{s->rects[i].x, s->rects[i].y, s->rects[i].width, s->rects[i].height};
    return KIVO_OK;
}

int64_t kivo_read_audio(KivoVideo* video, uint32_t track, int16_t* samples, int64_t max_frames)
{
    if (!video || !samples || max_frames < 0)
        return KIVO_ERROR_ARGUMENT;
    VideoStream* s = video->stream;
    if (track >= s->open_track_count)
        return KIVO_ERROR_ARGUMENT;
    if (video->plays_sound)
        return KIVO_ERROR_STATE; // the sound device takes it
    SoundTrack* t = &s->sound_tracks[track];
    const uint32_t frame_bytes = 2 * std::max<uint32_t>(1, track_channels(s->track_flags[s->selected_tracks[track]]));
    // In whole sample frames first: a huge max_frames must not wrap the byte count.
    const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(max_frames), 0x7FFFFFFFu / frame_bytes) * frame_bytes;
    const bool locked = iot_lock(&s->sound_service) != 0;
    const uint32_t got = snd_pull(t, reinterpret_cast<uint8_t*>(samples), static_cast<uint32_t>(want));
    video->audio_read[track] += got / frame_bytes;
    if (locked)
        iot_unlock(&s->sound_service);
    return got / frame_bytes;
}

uint64_t kivo_audio_dropped(const KivoVideo* video, uint32_t track)
{
    if (!video || track >= video->stream->open_track_count)
        return 0;
    VideoStream* s = video->stream;
    const uint32_t frame_bytes = 2 * track_channels(s->track_flags[s->selected_tracks[track]]);
    const bool locked = iot_lock(&s->sound_service) != 0;
    const uint64_t dropped = s->sound_tracks[track].dropped_bytes / frame_bytes;
    if (locked)
        iot_unlock(&s->sound_service);
    return dropped;
}

int64_t kivo_audio_position(const KivoVideo* video, uint32_t track)
{
    if (!video || track >= video->stream->open_track_count)
        return KIVO_ERROR_ARGUMENT;
    VideoStream* s = video->stream;
    const uint32_t frame_bytes = 2 * track_channels(s->track_flags[s->selected_tracks[track]]);
    const bool locked = iot_lock(&s->sound_service) != 0;
    const uint64_t dropped = s->sound_tracks[track].dropped_bytes / frame_bytes - video->audio_dropped_base[track];
    const int64_t position = static_cast<int64_t>(video->audio_base[track] + video->audio_read[track] + dropped);
    if (locked)
        iot_unlock(&s->sound_service);
    return position;
}

} // extern "C"

const VideoStream* api_video_stream(const KivoVideo* video)
{
    return video ? video->stream : nullptr;
}

// The public C interface over the stream core. Each KivoVideo owns one
// VideoStream; everything a video's open needs is handed to the core inside
// one locked section, so the core's one-shot settings, its batch allocator
// and its last-error text never carry over from one video to another. The
// display conversion tables are shared by the whole process and rebuilt for
// the format of each copy, so copies (and closes, which free the shared
// conversion rows) take the same lock; decoding runs unlocked.
#include "kivo/kivo.h"
#include "internal.h"

#include "audio/adec.h"
#include "base/flags.h"
#include "core/stream.h"
#include "display/copy.h"
#include "input/iothread.h"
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
    uint32_t plays_sound = 0;  // KIVO_OPTION_PLAY_SOUND: the device drains the rings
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
    uint32_t done = 0;
    while (done < size) {
        const int64_t got = v->reader.read(v->reader.user, at + done, static_cast<uint8_t*>(dest) + done, size - done);
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(std::min<int64_t>(got, size - done));
    }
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
    return FIN_CHUNK; // reads go straight to the reader: the ring stays unused
}

void reader_set_info(FileInput* in, uint8_t*, uint32_t, uint32_t file_size, uint32_t)
{
    in->file_size = file_size;
}

int32_t reader_idle(FileInput*)
{
    return 0;
}

void reader_close(FileInput* in)
{
    KivoVideo* v = reader_video(in);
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

int open_video(const void* source, uint32_t flags, const KivoOptions* options, KivoVideo* v, KivoVideo** out)
{
    const uint32_t option_flags = options ? options->flags : 0;
    if (options && options->track_count > STREAM_MAX_TRACKS) {
        set_error(options, "Too many tracks asked for.");
        delete v;
        return KIVO_ERROR_ARGUMENT;
    }
    if (!(option_flags & KIVO_OPTION_NO_ALPHA))
        flags |= OPEN_ALPHA;
    if (option_flags & KIVO_OPTION_NO_THREAD)
        flags |= OPEN_NO_THREAD;
    std::string error;
    {
        std::lock_guard<std::mutex> hold(g_shared);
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
        ov->sound_open = (option_flags & KIVO_OPTION_PLAY_SOUND) ? dsnd_driver_entry(nullptr) : pull_open;
        v->stream = stream_open(source, flags);
        if (!v->stream)
            error = stream_error_text();
        ov->input_open = nullptr;
    }
    if (!v->stream) {
        set_error(options, error.empty() ? "Error opening file." : error.c_str());
        if (v->reader.close)
            v->reader.close(v->reader.user); // a failed open may not have reached the input's close
        delete v;
        return status_of_open_error(error);
    }
    v->plays_sound = (option_flags & KIVO_OPTION_PLAY_SOUND) ? 1 : 0;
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
    info->frame_count = s->frame_count;
    info->rate_num = s->file_rate_num;
    info->rate_den = s->file_rate_den;
    info->duration = static_cast<double>(s->frame_count) * s->file_rate_den / s->file_rate_num;
    for (uint32_t i = 0; i < s->frame_count; i++)
        info->key_frame_count += s->frame_index[i] & 1u;
    info->has_alpha = (s->file_flags & FILE_ALPHA) ? 1 : 0;
    info->track_count = s->track_count;
    for (uint32_t t = 0; t < s->track_count && t < 8; t++) {
        KivoTrackInfo& k = info->tracks[t];
        k.id = s->track_ids[t];
        k.rate = s->track_flags[t] & TRACK_RATE_MASK;
        k.channels = track_channels(s->track_flags[t]);
        k.bits = (s->track_flags[t] & TRACK_16BIT) ? 16 : 8;
        for (uint32_t o = 0; o < s->open_track_count; o++)
            if (s->selected_tracks[o] == t)
                k.open = 1;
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
    if (s->current_frame != static_cast<int32_t>(target)) {
        if (s->current_frame == static_cast<int32_t>(video->decoded))
            stream_next_frame(s);
        else
            stream_read_packet(s, target);
    }
    if (stream_do_frame(s) != 0)
        return KIVO_ERROR_TRUNCATED;
    video->decoded = target;
    video->fresh++;
    return KIVO_OK;
}

int kivo_seek(KivoVideo* video, uint32_t frame, uint32_t flags)
{
    if (!video || (flags & ~KIVO_SEEK_KEY_FRAME))
        return KIVO_ERROR_ARGUMENT;
    VideoStream* s = video->stream;
    const int r = stream_seek(s, frame, (flags & KIVO_SEEK_KEY_FRAME) ? uint32_t{SEEK_KEY_FRAME} : 0u);
    video->fresh = 2; // the next copy converts everything
    if (r != 0) {
        video->decoded = 0;
        return KIVO_ERROR_TRUNCATED;
    }
    video->decoded = static_cast<uint32_t>(s->current_frame);
    return KIVO_OK;
}

int kivo_frame_due(KivoVideo* video)
{
    if (!video)
        return 1;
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
    if (!video || kivo_format_bytes_per_pixel(format) == 0)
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
    const int bpp = kivo_format_bytes_per_pixel(format);
    if (bpp == 0)
        return KIVO_ERROR_ARGUMENT;
    VideoStream* s = video->stream;
    const int64_t row = static_cast<int64_t>(s->width) * bpp;
    if ((pitch < 0 ? -static_cast<int64_t>(pitch) : pitch) < row)
        return KIVO_ERROR_ARGUMENT;
    if (format == KIVO_FORMAT_YV12 && pitch < 0)
        return KIVO_ERROR_UNSUPPORTED;
    if (video->decoded == 0)
        return KIVO_ERROR_STATE;
    // Only the blocks of one decode are marked: with more frames (or a seek)
    // since the last copy, or another format, everything is converted.
    uint32_t copy_flags = static_cast<uint32_t>(format) | COPY_NO_SKIP;
    if (!(flags & KIVO_COPY_CHANGED_ONLY) || video->fresh != 1 || video->last_format != format)
        copy_flags |= COPY_FULL;
    {
        std::lock_guard<std::mutex> hold(g_shared);
        copy_to_buffer(s, static_cast<uint8_t*>(pixels), pitch, static_cast<int>(s->height), 0, 0, 0, 0,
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
    const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(max_frames) * frame_bytes, 0x7FFFFFFFu);
    const bool locked = iot_lock(&s->sound_service) != 0;
    const uint32_t got = snd_pull(t, reinterpret_cast<uint8_t*>(samples),
                                  static_cast<uint32_t>(want / frame_bytes * frame_bytes));
    if (locked)
        iot_unlock(&s->sound_service);
    return got / frame_bytes;
}

uint64_t kivo_audio_dropped(const KivoVideo* video, uint32_t track)
{
    if (!video || track >= video->stream->open_track_count)
        return 0;
    const VideoStream* s = video->stream;
    const uint32_t frame_bytes = 2 * track_channels(s->track_flags[s->selected_tracks[track]]);
    return s->sound_tracks[track].dropped_bytes / frame_bytes;
}

} // extern "C"

const VideoStream* api_video_stream(const KivoVideo* video)
{
    return video ? video->stream : nullptr;
}

/*
 * Opens a command-line name as a video stream in one of three forms: an offset into the running
 * executable, an offset into a named file, or a plain file name. The two offset forms open and
 * seek the file here and hand the stream an open handle, which goes back to the caller in *handle.
 * The plain form lets the stream open the path itself. The options' overrides are loaded right
 * before every stream open.
 */
#include "player/source.h"

#include "core/stream.h"
#include "platform/desktop.h"

#include <cstring>
#include <string>

namespace {

// Reads leading digits only, so "12x" gives 12 and a name with no digits gives 0; it stops before
// v * 10 + 9 could overflow.
uint64_t decimal(const char* p)
{
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9' && v < (UINT64_MAX - 9) / 10)
        v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    return v;
}

// On any failure the file is closed here and *handle stays PLAT_NO_FILE, so the caller only owns a
// file after SOURCE_OPENED.
SourceResult open_at(const char* path, uint64_t offset, const PlayerOptions& o, VideoStream** stream,
                     PlatFile* handle, const char** error, const char* open_error)
{
    PlatFile f = plat_file_open_read(path);
    if (f == PLAT_NO_FILE || !plat_file_seek(f, offset)) {
        if (f != PLAT_NO_FILE)
            plat_file_close(f);
        *error = open_error;
        return SOURCE_FAILED;
    }
    player_load_overrides(o);
    *stream = stream_open(&f, o.open_flags | OPEN_HANDLE);
    if (!*stream) {
        plat_file_close(f);
        *error = stream_error_text();
        return SOURCE_FAILED;
    }
    *handle = f;
    return SOURCE_OPENED;
}

} // namespace

void player_load_overrides(const PlayerOptions& o)
{
    OpenOverrides* ov = stream_overrides();
    if (o.force_rate_num != -1 && o.force_rate_den != -1) {
        ov->frame_rate_num = o.force_rate_num;
        ov->frame_rate_den = static_cast<uint32_t>(o.force_rate_den);
    }
    if (o.track_id) {
        ov->track_count = 1;
        ov->track_ids[0] = static_cast<uint32_t>(o.track_id);
    }
    if (o.read_speed)
        ov->simulate_rate = o.read_speed;
    if (o.io_buffer_size != -1)
        ov->io_buffer_size = o.io_buffer_size;
}

SourceResult player_open_source(const char* name, const PlayerOptions& o, VideoStream** stream, PlatFile* handle,
                                const char** error, int (*version_check)())
{
    *stream = nullptr;
    *handle = PLAT_NO_FILE;
    // The executable form runs no version check; both other forms do, before any file is touched.
    if (name[0] == ':') {
        char self[4096];
        if (!plat_module_path(self, sizeof self)) {
            *error = "Error opening EXE file.";
            return SOURCE_FAILED;
        }
        return open_at(self, decimal(name + 1), o, stream, handle, error, "Error opening EXE file.");
    }
    if (version_check && version_check())
        return SOURCE_QUIT;
    if (const char* bar = std::strchr(name, '|')) {
        const std::string path(name, static_cast<size_t>(bar - name));
        return open_at(path.c_str(), decimal(bar + 1), o, stream, handle, error, "Error opening file.");
    }
    std::string path = name;
    // A bare "clip" becomes "clip.kiv"; a name with any extension is used as given.
    if (!path_has_extension(name))
        path += ".kiv";
    player_load_overrides(o);
    *stream = stream_open(path.c_str(), o.open_flags);
    if (!*stream) {
        *error = stream_error_text();
        return SOURCE_FAILED;
    }
    return SOURCE_OPENED;
}

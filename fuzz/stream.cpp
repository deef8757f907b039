// Fuzz target: a whole file image opened from memory, every frame decoded
// (twice round, so frame 1 also decodes on top of the last frame), the dirty
// rectangles computed, then closed. Up to eight audio tracks are asked for;
// the first that opens plays through the capture driver, which discards it.
#include "core/stream.h"
#include "sound/capture.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < STREAM_HEADER_SIZE)
        return 0;
    // Keep single inputs fast: refuse pictures over a megapixel before opening.
    uint32_t width, height;
    std::memcpy(&width, data + 20, 4);
    std::memcpy(&height, data + 24, 4);
    if (static_cast<uint64_t>(width) * height > (1u << 20))
        return 0;
    // Sound: ask for the first tracks by id; refuse rings over 4 MB, which a
    // damaged header can ask for but a fuzzer's memory limit cannot give.
    uint32_t track_count;
    std::memcpy(&track_count, data + 40, 4);
    OpenOverrides* ov = stream_overrides();
    ov->track_count = 0;
    for (uint32_t t = 0; t < track_count && t < STREAM_MAX_TRACKS; t++) {
        const uint64_t ring_at = 44 + 4ull * t, id_at = 44 + 8ull * track_count + 4 * t;
        if (id_at + 4 > size)
            break;
        uint32_t ring, id;
        std::memcpy(&ring, data + ring_at, 4);
        std::memcpy(&id, data + id_at, 4);
        if (ring > (4u << 20))
            return 0;
        ov->track_ids[ov->track_count++] = id;
    }
    static SoundCapture capture; // output discarded
    snd_select_driver(capture_driver_entry, &capture);

    // An exactly sized copy, so that any read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    MemoryImage memory{image.data(), image.size()};
    VideoStream* s = stream_open(&memory, OPEN_FROM_MEMORY | OPEN_ALPHA | OPEN_TRACKS);
    if (!s)
        return 0;
    const uint32_t frames = s->frame_count < 64 ? s->frame_count : 64;
    for (uint32_t i = 0; i < frames + 1; i++) {
        if (stream_do_frame(s))
            break;
        stream_get_rects(s, 0);
        stream_next_frame(s);
    }
    stream_close(s);
    return 0;
}

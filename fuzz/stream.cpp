// Fuzz target: a whole file image opened from memory, every frame decoded
// (twice round, so frame 1 also decodes on top of the last frame), the dirty
// rectangles computed, then closed.
#include "core/stream.h"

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
    // An exactly sized copy, so that any read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    MemoryImage memory{image.data(), image.size()};
    VideoStream* s = stream_open(&memory, OPEN_FROM_MEMORY | OPEN_ALPHA);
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

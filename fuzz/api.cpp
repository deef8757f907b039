// Fuzz target: the public C interface as an embedding program uses it. The
// first bytes choose how: open from memory or through a reader that answers
// in short pieces and fails from a chosen offset on, the copy format, pitch
// (odd, negative) and changed-only copies, the seeks by frame and by time,
// and the sound reads; the rest is the file. Every buffer is exactly as
// large as the library says it needs, so AddressSanitizer sees any write
// past it.
#include "kivo/kivo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t PARAMETERS = 12;

struct ShortReader {
    const uint8_t* data;
    size_t size;
    uint64_t fail_from; // reads touching this offset or later fail
    size_t piece;       // the most one read answers
};

int64_t short_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    auto* r = static_cast<ShortReader*>(user);
    if (offset + size > r->fail_from)
        return -1;
    if (offset >= r->size)
        return 0;
    const size_t n = std::min({size, r->piece, static_cast<size_t>(r->size - offset)});
    std::memcpy(buffer, r->data + offset, n);
    return static_cast<int64_t>(n);
}

void copy(KivoVideo* v, int format, int32_t pitch, uint32_t flags, std::vector<uint8_t>& buffer)
{
    const size_t size = kivo_frame_size(v, format, pitch);
    if (size == 0) {
        // A pitch the library refuses must be refused by the copy too.
        uint8_t byte;
        if (kivo_copy_frame(v, &byte, pitch, format, flags) == KIVO_OK)
            std::abort();
        return;
    }
    if (buffer.size() != size)
        buffer.assign(size, 0x5A); // a new buffer: its earlier picture is gone
    KivoInfo info;
    kivo_get_info(v, &info);
    uint8_t* top = buffer.data();
    if (pitch < 0)
        top += static_cast<size_t>(-static_cast<int64_t>(pitch)) * (info.height - 1);
    kivo_copy_frame(v, top, pitch, format, buffer.size() == size ? flags : 0);
}

void read_sound(KivoVideo* v, uint32_t tracks, int64_t max_frames)
{
    static int16_t samples[2 * 4096];
    for (uint32_t t = 0; t <= tracks; t++) {
        kivo_read_audio(v, t, samples, std::min<int64_t>(max_frames, 4096));
        kivo_audio_position(v, t);
        kivo_audio_dropped(v, t);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < PARAMETERS)
        return 0;
    const uint8_t* p = data;
    const uint8_t* file = data + PARAMETERS;
    const size_t file_size = size - PARAMETERS;

    KivoOptions options{};
    options.max_pixels = 1u << 18; // keep single inputs fast
    options.audio_buffer_ms = p[0] & 0x40 ? 2000 : 0;
    options.flags = p[0] & 0x20 ? KIVO_OPTION_NO_ALPHA : 0;
    char error[128];
    options.error_text = error;
    options.error_text_size = sizeof error;

    KivoVideo* v = nullptr;
    ShortReader reader{file, file_size, 0, 0};
    if (p[0] & 1) {
        uint32_t fail_at;
        std::memcpy(&fail_at, p + 1, 4);
        reader.fail_from = fail_at == 0 ? UINT64_MAX : fail_at;
        reader.piece = 1 + p[5] * 97u;
        const KivoReader callbacks{short_read, nullptr, nullptr, &reader};
        if (kivo_open_reader(&callbacks, &options, &v) != KIVO_OK)
            return 0;
    } else if (kivo_open_memory(file, file_size, &options, &v) != KIVO_OK) {
        return 0;
    }

    KivoInfo info;
    kivo_get_info(v, &info);
    const int format = 1 + p[6] % 15;
    const int bpp = kivo_format_bytes_per_pixel(format);
    int32_t pitch = static_cast<int32_t>(info.width * bpp) + (p[7] & 7) - 1; // one byte short at times
    if (p[7] & 8)
        pitch = -pitch;
    const uint32_t copy_flags = p[7] & 16 ? KIVO_COPY_CHANGED_ONLY : 0;
    const uint32_t tracks = p[0] >> 1 & 1;
    std::vector<uint8_t> buffer;

    // Frames in order, a copy after each (changed-only when chosen), the
    // sound read now and then; another format every so often.
    const uint32_t frames = std::min<uint32_t>(info.frame_count, 48);
    for (uint32_t n = 0; n < frames; n++) {
        if (kivo_next_frame(v) != KIVO_OK)
            break;
        kivo_frame_damage(v);
        copy(v, (n % 7 == 6) ? 1 + (format + n) % 15 : format, pitch, copy_flags, buffer);
        if (n % (1 + p[8] % 4) == 0)
            read_sound(v, tracks, 1 + p[9] * 64);
    }
    KivoPlanes planes;
    kivo_get_planes(v, &planes);

    // Seeks by frame and by time, each followed by a step, a copy and sound.
    const uint32_t seek_flags = p[10] & 1 ? KIVO_SEEK_KEY_FRAME : 0;
    kivo_seek(v, 1 + p[10] % (info.frame_count + 2), seek_flags);
    copy(v, format, pitch, copy_flags, buffer);
    kivo_next_frame(v);
    copy(v, format, pitch, copy_flags, buffer);
    read_sound(v, tracks, 4096);
    kivo_seek_time(v, p[11] * 37, 0);
    copy(v, format, pitch, copy_flags, buffer);
    read_sound(v, tracks, 1 + p[11]);
    kivo_close(v);
    return 0;
}

/*
 * Reads RIFF WAVE images into interleaved 16-bit samples and builds images from PCM. wav_read
 * takes header fields from wav_parse and resolves an extensible header's sub-format by walking the
 * chunks itself. It then checks format, bit depth, channels and rate, and converts the data.
 * wav_read_file gathers the whole file before calling wav_read, and wav_image prefixes PCM with
 * wav_header's header.
 */
#include "encoder/audio_wav.h"

#include "audio/wav_format.h"
#include "platform/file.h"

#include <cstring>

namespace {

// The sub-format of an extensible fmt chunk: its first two bytes are the
// plain format code (1 for integer PCM), the rest a fixed tail.
int extensible_format(const std::vector<uint8_t>& image)
{
    static const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // Chunks follow the 12-byte RIFF header; each one is a 4-byte id, a 4-byte little-endian
    // length and a body padded to even length.
    size_t pos = 12;
    while (pos + 8 <= image.size()) {
        const uint8_t* c = image.data() + pos;
        const size_t len = c[4] | c[5] << 8 | c[6] << 16 | static_cast<size_t>(c[7]) << 24;
        if (std::memcmp(c, "fmt ", 4) == 0) {
            // The sub-format at body offset 24 is used only when the body holds 40 bytes and the
            // 14 bytes at offset 26 match tail.
            if (len < 40 || image.size() - pos - 8 < 40 || std::memcmp(c + 8 + 26, tail, sizeof tail) != 0)
                return -1;
            return c[8 + 24] | c[8 + 25] << 8;
        }
        // A length running past the image ends the walk with -1 instead of stepping beyond it.
        if (len > image.size() - pos - 8)
            return -1;
        pos += 8 + len + (len & 1);
    }
    return -1;
}

} // namespace

bool wav_read(const std::vector<uint8_t>& image, WavAudio* out, std::string* error)
{
    WavInfo info{};
    if (const char* why = wav_parse(image.data(), image.size(), &info)) {
        *error = why;
        return false;
    }
    if (info.format == 0xFFFE) // the extensible header of files with more channels or bits
    {
        const int sub = extensible_format(image);
        // An unrecognised sub-format keeps 0xFFFE, so the check below reports that code.
        info.format = sub < 0 ? 0xFFFEu : static_cast<uint32_t>(sub);
    }
    if (info.format != 1 || (info.bits != 8 && info.bits != 16)) {
        *error = "only 8- or 16-bit integer PCM is supported (format " + std::to_string(info.format) + ", " +
                 std::to_string(info.bits) + " bits)";
        return false;
    }
    if (info.channels != 1 && info.channels != 2) {
        *error = "has " + std::to_string(info.channels) +
                 " channels; an audio track is mono or stereo (mix it down to 1 or 2 channels first)";
        return false;
    }
    if (info.rate == 0 || info.rate > 65535) {
        *error = "sample rate " + std::to_string(info.rate) + " is outside 1..65535 Hz";
        return false;
    }
    out->rate = info.rate;
    out->channels = info.channels;
    out->bits = info.bits;
    const uint8_t* p = image.data() + info.data_offset;
    // Whole frames only: 7 data bytes of 16-bit stereo give one frame, 2 samples.
    const size_t frame = info.channels * info.bits / 8;
    const size_t count = info.data_bytes / frame * info.channels;
    out->samples.resize(count);
    for (size_t i = 0; i < count; i++) {
        // 8-bit data is unsigned (0 gives -32768, 128 gives 0, 255 gives 32512); 16-bit is
        // little-endian (0x34, 0x12 gives 0x1234).
        if (info.bits == 8)
            out->samples[i] = static_cast<int16_t>((p[i] - 128) * 256);
        else
            out->samples[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
    }
    return true;
}

bool wav_read_file(const std::string& path, WavAudio* out, std::string* error)
{
    PlatFile f = plat_file_open_read(path.c_str());
    if (f == PLAT_NO_FILE) {
        *error = "cannot open " + path + ": " + plat_error_text();
        return false;
    }
    std::vector<uint8_t> image;
    uint8_t chunk[65536];
    int64_t got;
    // Reads 64 KiB at a time until 0 (end) or a negative count (error); the file is closed before
    // either outcome is reported.
    while ((got = plat_file_read(f, chunk, sizeof chunk)) > 0)
        image.insert(image.end(), chunk, chunk + got);
    plat_file_close(f);
    if (got < 0) {
        *error = "cannot read " + path;
        return false;
    }
    if (!wav_read(image, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

std::vector<uint8_t> wav_image(uint32_t rate, uint32_t channels, uint32_t bits, const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> out(WAV_HEADER_SIZE);
    // The header's data size is pcm's byte count.
    wav_header(out.data(), rate, channels, bits, static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

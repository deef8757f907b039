#include "encoder/audio_wav.h"

#include "audio/wav_format.h"
#include "platform/file.h"

bool wav_read(const std::vector<uint8_t>& image, WavAudio* out, std::string* error)
{
    WavInfo info{};
    if (const char* why = wav_parse(image.data(), image.size(), &info)) {
        *error = why;
        return false;
    }
    if (info.format != 1 || (info.bits != 8 && info.bits != 16)) {
        *error = "only 8- or 16-bit integer PCM is supported (format " + std::to_string(info.format) + ", " +
                 std::to_string(info.bits) + " bits)";
        return false;
    }
    if (info.channels != 1 && info.channels != 2) {
        *error = "only mono or stereo is supported (" + std::to_string(info.channels) + " channels)";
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
    const size_t frame = info.channels * info.bits / 8;
    const size_t count = info.data_bytes / frame * info.channels;
    out->samples.resize(count);
    for (size_t i = 0; i < count; i++) {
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
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> image;
    uint8_t chunk[65536];
    int64_t got;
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
    wav_header(out.data(), rate, channels, bits, static_cast<uint32_t>(pcm.size()));
    out.insert(out.end(), pcm.begin(), pcm.end());
    return out;
}

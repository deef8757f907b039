/*
 * Writes and reads the little-endian RIFF/WAVE container. wav_header lays out the fixed 44-byte
 * PCM header through the byte helpers below. wav_parse walks the chunks after the 12-byte RIFF
 * head, takes the format from the fmt chunk and stops at the first data chunk after it.
 */
#include "audio/wav_format.h"

#include <cstring>

namespace {

void put32(uint8_t* p, uint32_t v)
{
    // Least significant byte first: 36 becomes 24 00 00 00.
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint32_t get32(const uint8_t* p)
{
    // The top byte is widened before the shift of 24, since an int-promoted byte of 0x80 or more
    // would shift into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t get16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

} // namespace

void wav_header(uint8_t out[WAV_HEADER_SIZE], uint32_t rate, uint32_t channels, uint32_t bits, uint32_t data_bytes)
{
    // Bytes per sample frame: 2 channels of 16 bits give 4, so the byte rate at 28 is 44100 * 4 =
    // 176400.
    const uint32_t frame = channels * bits / 8;
    std::memcpy(out, "RIFF", 4);
    // Sizes saturate for streams whose length is unknown or too large.
    put32(out + 4, data_bytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : data_bytes + 36);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, channels);
    put32(out + 24, rate);
    put32(out + 28, rate * frame);
    put16(out + 32, frame);
    put16(out + 34, bits);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data_bytes);
}

const char* wav_parse(const uint8_t* data, size_t size, WavInfo* info)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return "not a RIFF/WAVE file";
    bool have_fmt = false;
    size_t pos = 12;
    // Testing pos <= size first keeps size - pos from wrapping; each chunk needs its full 8-byte
    // head.
    while (pos <= size && size - pos >= 8) {
        const uint8_t* chunk = data + pos;
        const uint32_t len = get32(chunk + 4);
        const size_t body = pos + 8;
        const size_t avail = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Both the declared length and the bytes present must cover the 16 bytes read, up to
            // bits at body + 14.
            if (len < 16 || avail < 16)
                return "truncated fmt chunk";
            info->format = get16(chunk + 8);
            info->channels = get16(chunk + 10);
            info->rate = get32(chunk + 12);
            info->bits = get16(chunk + 22);
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt)
                return "data chunk before the fmt chunk";
            info->data_offset = body;
            // Streams written without knowing their length say all ones.
            info->data_bytes = len > avail ? avail : len;
            return nullptr;
        }
        if (len > avail)
            return "truncated chunk";
        // Chunk bodies are padded to an even length: len 5 advances pos by 8 + 5 + 1 = 14.
        pos = body + len + (len & 1);
    }
    return have_fmt ? "no data chunk" : "no fmt chunk";
}

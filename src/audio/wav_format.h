// The PCM WAV container: the 44-byte header of a plain PCM file and a parser
// for the chunks a reader needs. Shared by the capture sound driver (which
// writes what the sound output receives) and the encoder's WAV reader/writer.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t WAV_HEADER_SIZE = 44;

// Fills a canonical PCM header for data_bytes of samples.
void wav_header(uint8_t out[WAV_HEADER_SIZE], uint32_t rate, uint32_t channels, uint32_t bits, uint32_t data_bytes);

struct WavInfo {
    uint32_t format;   // 1 = integer PCM
    uint32_t channels;
    uint32_t rate;
    uint32_t bits;
    size_t data_offset; // of the first sample byte
    size_t data_bytes;  // clipped to the bytes present
};

// Parses a RIFF/WAVE image. Returns null on success, else a text saying what
// is wrong (not RIFF, no fmt or data chunk, truncated chunk).
const char* wav_parse(const uint8_t* data, size_t size, WavInfo* info);

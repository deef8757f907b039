// WAV files for the encoder and the tool: reading 8- or 16-bit mono or stereo
// integer PCM, and writing PCM as the sound output receives it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct WavAudio {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;            // of the file; samples below are always 16-bit
    std::vector<int16_t> samples; // interleaved
};

// Reads a WAV image; 8-bit samples become (s - 128) * 256. Returns false with
// *error set for anything but 8/16-bit integer PCM, 1 or 2 channels, rate
// 1..65535.
bool wav_read(const std::vector<uint8_t>& image, WavAudio* out, std::string* error);
bool wav_read_file(const std::string& path, WavAudio* out, std::string* error);

// A WAV image holding the given PCM bytes (16-bit little-endian or 8-bit
// unsigned, interleaved).
std::vector<uint8_t> wav_image(uint32_t rate, uint32_t channels, uint32_t bits, const std::vector<uint8_t>& pcm);

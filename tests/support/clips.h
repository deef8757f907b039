// Clips made by our own encoder from a built-in source, with the encoder's
// reconstruction of every frame: what any decoder must show.
#pragma once
#include <cstdint>
#include <vector>

struct EncodedClip {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> frames; // frame blocks as the decoder holds them
    uint32_t frame_bytes = 0;
};

// Frames 0, keyint, 2 keyint ... are key frames.
EncodedClip encode_clip(uint32_t width, uint32_t height, uint32_t count, uint32_t keyint,
                        const char* source = "bars");

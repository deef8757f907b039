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

// Frames 0, keyint, 2 keyint ... are key frames. With audio_tracks, the file
// also carries that many tones at 30 fps (at most two): id 1 a 22050 Hz
// stereo track of the DCT kind, id 2 an 11025 Hz mono one of the real-DFT
// kind, both running the whole clip.
EncodedClip encode_clip(uint32_t width, uint32_t height, uint32_t count, uint32_t keyint,
                        const char* source = "bars", uint32_t audio_tracks = 0);

// A Kivo file with two audio tracks made by our own audio encoder: track id 5
// is 11025 Hz mono of the real-DFT kind, id 9 is 22050 Hz stereo of the DCT
// kind, both tones a little shorter than the video's 12 frames at 10 fps
// (unless asked otherwise).
#pragma once
#include "encoder/audio_encoder.h"

#include <cstdint>
#include <vector>

struct TwoTrackFile {
    static constexpr uint32_t FRAMES = 12;
    static constexpr uint32_t IDS[2] = {5, 9};

    // extra: samples the tones have beyond the video's length (negative:
    // shorter). The last packets carry what runs past the last picture.
    explicit TwoTrackFile(int32_t extra = -123);

    // Track t's PCM bytes as its decoder alone gives them, packet by packet:
    // what the sound output must receive.
    std::vector<uint8_t> direct(int t) const;

    AudioEncoderSettings settings[2];
    std::vector<int16_t> pcm[2];
    std::vector<ContainerAudio> parts[2];
    std::vector<uint8_t> image;
};

// Clips for the benchmarks, made by our encoder from a built-in source.
#pragma once
#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "encoder/synthetic.h"
#include "encoder/venc.h"
#include "encoder/y4m.h"

#include <string>
#include <vector>

// Frames 0, keyint, 2 keyint ... are key frames; with_tone adds a 22050 Hz
// stereo tone track (id 1) as `kivo encode --tone` does.
inline std::vector<uint8_t> make_clip(const char* source, uint32_t width, uint32_t height, uint32_t frames,
                                      uint32_t keyint = 30, bool with_tone = false)
{
    VencConfig config;
    config.width = width;
    config.height = height;
    VideoEncoder* enc = venc_create(config);
    ContainerInfo info;
    info.width = width;
    info.height = height;
    info.file_flags = venc_file_flags(config, 0);
    std::vector<ContainerFrame> packets(frames);
    if (with_tone) {
        AudioEncoderSettings tone;
        tone.channels = 2;
        audio_add_tone_track(tone, 1, 440, 8000, &info, &packets);
    }
    for (uint32_t i = 0; i < frames; i++) {
        Y4mFrame picture;
        synth_frame(synth_find(source), width, height, i, &picture);
        VencPicture p{picture.y.data(), picture.cb.data(), picture.cr.data(), nullptr, width, (width + 1) / 2, 0};
        packets[i].key = i % keyint == 0;
        venc_encode_frame(enc, p, packets[i].key, &packets[i].video);
    }
    venc_free(enc);
    std::string error;
    return container_build(info, packets, &error);
}

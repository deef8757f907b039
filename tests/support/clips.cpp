/*
 * Encodes synthetic frames with the video encoder and wraps them, plus optional tone tracks, into
 * a container. Alongside the file it keeps a copy of the encoder's reference picture after every
 * frame, which is what a decoder should reproduce.
 */
#include "clips.h"

#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "encoder/synthetic.h"
#include "encoder/venc.h"
#include "encoder/y4m.h"

#include <gtest/gtest.h>

#include <string>

EncodedClip encode_clip(uint32_t width, uint32_t height, uint32_t count, uint32_t keyint, const char* source,
                        uint32_t audio_tracks)
{
    VencConfig config;
    config.width = width;
    config.height = height;
    VideoEncoder* enc = venc_create(config);
    EXPECT_NE(enc, nullptr);
    EncodedClip clip;
    // Without an encoder the clip comes back with no file and no frames.
    if (!enc)
        return clip;
    ContainerInfo info;
    info.width = width;
    info.height = height;
    info.file_flags = venc_file_flags(config, 0);
    std::vector<ContainerFrame> frames(count);
    // Track ids start at 1. The first track is 22050 Hz stereo DCT, the second 11025 Hz mono
    // real-DFT, and any request beyond two is ignored.
    for (uint32_t t = 0; t < audio_tracks && t < 2; t++) {
        AudioEncoderSettings tone;
        tone.rate = t ? 11025 : 22050;
        tone.channels = t ? 1 : 2;
        tone.kind = t ? AudioKind::Rdft : AudioKind::Dct;
        info.tracks.push_back({audio_track_buffer_size(tone, info.rate_num, info.rate_den), audio_track_flags(tone), t + 1});
        const std::vector<int16_t> pcm =
            audio_tone(tone.rate, tone.channels, tone.rate * count / info.rate_num, 330.0 + 110 * t, 9000.0);
        const std::vector<ContainerAudio> parts = audio_encode_frames(tone, pcm, count, info.rate_num, info.rate_den);
        for (uint32_t i = 0; i < count; i++)
            frames[i].audio.push_back(parts[i]);
    }
    // One and a half luma planes hold the luma plus two quarter-size chroma planes: a pitch of 32
    // and 32 rows give 1536 bytes.
    clip.frame_bytes = venc_luma_pitch(enc) * venc_luma_height(enc) * 3 / 2;
    for (uint32_t i = 0; i < count; i++) {
        Y4mFrame picture;
        synth_frame(synth_find(source), width, height, i, &picture);
        VencPicture p{picture.y.data(), picture.cb.data(), picture.cr.data(), nullptr, width, (width + 1) / 2, 0};
        frames[i].key = i % keyint == 0;
        venc_encode_frame(enc, p, frames[i].key, &frames[i].video);
        // The reference is read after each encode, so each stored copy is that frame's
        // reconstruction.
        const uint8_t* ref = venc_reference(enc);
        clip.frames.emplace_back(ref, ref + clip.frame_bytes);
    }
    venc_free(enc);
    std::string error;
    clip.file = container_build(info, frames, &error);
    EXPECT_FALSE(clip.file.empty()) << error;
    return clip;
}

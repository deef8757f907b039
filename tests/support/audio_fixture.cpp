/*
 * Builds a container holding two encoded tone tracks over blank video, keeping each track's
 * settings, source PCM and encoded packets so tests can compare stream output against them.
 * direct() replays one track's packets through a standalone decoder to give the bytes a sound
 * output should receive.
 */
#include "audio_fixture.h"

#include "audio/adec.h"
#include "base/mem.h"

#include <cstring>
#include <string>

TwoTrackFile::TwoTrackFile(int32_t extra)
{
    settings[0].rate = 11025;
    settings[0].channels = 1;
    settings[0].kind = AudioKind::Rdft;
    settings[1].rate = 22050;
    settings[1].channels = 2;
    settings[1].kind = AudioKind::Dct;
    ContainerInfo info;
    info.width = 32;
    info.height = 32;
    info.rate_num = 10;
    info.rate_den = 1;
    std::vector<ContainerFrame> frames(FRAMES);
    for (int t = 0; t < 2; t++) {
        const AudioEncoderSettings& s = settings[t];
        info.tracks.push_back({audio_track_buffer_size(s, 10, 1), audio_track_flags(s), IDS[t]});
        // The sample count is computed signed so a negative extra shortens the tone: track 0 gets
        // 11025*12/10 = 13230 samples, or 13107 with the default extra of -123.
        pcm[t] = audio_tone(s.rate, s.channels, static_cast<uint32_t>(static_cast<int32_t>(s.rate * FRAMES / 10) + extra), 200.0 + 300 * t, 7000.0);
        parts[t] = audio_encode_frames(s, pcm[t], FRAMES, 10, 1);
        for (uint32_t f = 0; f < FRAMES; f++)
            frames[f].audio.push_back(parts[t][f]);
    }
    for (uint32_t f = 0; f < FRAMES; f++) {
        frames[f].key = f == 0;
        frames[f].video.assign(64, 0);
    }
    std::string error;
    image = container_build(info, frames, &error);
}

std::vector<uint8_t> TwoTrackFile::direct(int t) const
{
    const AudioEncoderSettings& s = settings[t];
    AudioDecoder* dec = adec_open(s.rate, s.channels, s.kind == AudioKind::Dct);
    std::vector<uint8_t> out;
    for (const ContainerAudio& part : parts[t]) {
        if (part.blocks.empty())
            continue;
        // Each packet body is the 4-byte PCM byte count followed by the encoded blocks.
        std::vector<uint8_t> body(4);
        std::memcpy(body.data(), &part.pcm_bytes, 4);
        body.insert(body.end(), part.blocks.begin(), part.blocks.end());
        // The callback appends every decoded run of PCM to out, in packet order.
        adec_decode_packet(
            dec, body.data(), body.size(), 0,
            [](void* ctx, const int16_t* pcm, uint32_t bytes) {
                auto* o = static_cast<std::vector<uint8_t>*>(ctx);
                const auto* b = reinterpret_cast<const uint8_t*>(pcm);
                o->insert(o->end(), b, b + bytes);
            },
            &out);
    }
    mem_free(dec);
    return out;
}

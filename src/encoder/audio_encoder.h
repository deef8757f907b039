// Audio encoder: codes 16-bit PCM into the blocks of the audio packets that
// the audio decoder reads, one packet per video frame.
//
// Each block is coded from the input window that its decoded output will be
// heard as, overlapping the next block's window by the decoder's cross-fade
// length, so the fade blends two versions of the same signal. A packet holds
// whole blocks: frame f's packet carries blocks until the audio delivered so
// far reaches kAudioLeadMs past the end of frame f's time span (and at most
// one block more); only the final packet is cut to the input.
//
// The lead is what the sound drivers need at the start: they collect half a
// second (queue driver) or 0.6 s (looping buffer) before they start playing,
// and the service keeps 0.75 s ahead. A file whose first packet carried only
// one frame's audio would start its sound that much after its picture and,
// at the end, lose the same amount when the player moves on.
#pragma once
#include "encoder/container.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AudioDecoder;

enum class AudioKind { Dct, Rdft };

struct AudioEncoderSettings {
    uint32_t rate = 22050;
    uint32_t channels = 1; // 1 or 2
    AudioKind kind = AudioKind::Dct;
    // 0..100: the target signal-to-noise ratio of the coefficients, 10 dB at
    // 0 rising to 60 dB at 100.
    uint32_t quality = 70;
};

// The track flags word for the container's track table (always 16-bit).
uint32_t audio_track_flags(const AudioEncoderSettings& settings);

// How far the audio in the packets runs ahead of the picture.
inline constexpr uint32_t kAudioLeadMs = 750;

// Ring size for the container header: at least 0.75 s of 16-bit PCM plus one
// packet's worth of blocks, rounded up to 256 bytes.
uint32_t audio_track_buffer_size(const AudioEncoderSettings& settings, uint32_t rate_num, uint32_t rate_den);

class AudioEncoder {
public:
    // samples: interleaved 16-bit PCM, the whole input (kept by reference
    // only for the duration of the calls below).
    AudioEncoder(const AudioEncoderSettings& settings, const std::vector<int16_t>& samples);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // The packet part of the next frame, whose span ends at sample frame
    // `until` (per channel); last = true flushes all remaining input.
    ContainerAudio next_packet(uint64_t until, bool last);

    // One block coded from the given window of block_samples() interleaved
    // samples (for tests).
    std::vector<uint8_t> code_block(const int16_t* window);
    uint32_t block_samples() const; // all channels
    uint32_t delivered_samples() const; // per block, all channels

private:
    void code_transform(class BitWriter& w, float* c);

    AudioEncoderSettings settings_;
    const std::vector<int16_t>& samples_;
    AudioDecoder* geometry_; // the decoder's geometry, band starts and transform tables
    uint64_t emitted_ = 0;   // interleaved samples delivered by the packets so far
};

// Encodes a whole input into one packet part per frame, for frame_count
// frames at rate_num / rate_den frames per second.
std::vector<ContainerAudio> audio_encode_frames(const AudioEncoderSettings& settings,
                                                const std::vector<int16_t>& samples, uint32_t frame_count,
                                                uint32_t rate_num, uint32_t rate_den);

// A test tone: a sine of `hz` at `amplitude` for `frames` sample frames,
// with the right channel a fifth above when stereo.
std::vector<int16_t> audio_tone(uint32_t rate, uint32_t channels, uint32_t frames, double hz, double amplitude);

// Adds a tone track lasting the whole video to a container being built: its
// entry in info's track table (with the ring size the player needs) and its
// part in each frame, at info's frame rate.
void audio_add_tone_track(const AudioEncoderSettings& settings, uint32_t id, double hz, double amplitude,
                          ContainerInfo* info, std::vector<ContainerFrame>* frames);

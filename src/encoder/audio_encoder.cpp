/*
 * Codes interleaved 16-bit PCM into the blocks of audio packet parts, one part per video frame.
 * audio_encode_frames gives each frame an end sample with the lead added. next_packet codes whole
 * blocks until its delivered count reaches that end. Each window is block_samples() long, but
 * emitted_ moves by delivered_samples(), so successive windows overlap. code_block splits a window
 * into strided transforms, transforms and scales them, and code_transform writes two packed
 * floats, one 8-bit scale per band and run-coded magnitudes, with every size and band bound taken
 * from the decoder geometry.
 */
#include "encoder/audio_encoder.h"

#include "audio/adec.h"
#include "audio/xform.h"
#include "base/mem.h"
#include "encoder/bitwriter.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// This is the largest 15-bit magnitude, so a group width never exceeds 15 and fits the 4-bit width
// field.
constexpr uint32_t MAX_MAGNITUDE = 32767; // 15-bit widths

// Exponent and mantissa of the 29-bit packed float closest to v.
uint32_t pack_float29(float v)
{
    // Sign at bit 28, mantissa in bits 5-27, exponent in bits 0-4; the value is mant * 2^(e - 23).
    const uint32_t sign = std::signbit(v) ? 1u << 28 : 0;
    double a = std::fabs(static_cast<double>(v));
    uint32_t e = 0;
    // Raises e until the mantissa rounds below 2^23: 1.0 gives 8388608 at e = 0, so e = 1 and mant
    // = 4194304. At e = 23 the mantissa saturates at 8388607.
    while (e < 23 && a * std::ldexp(1.0, 23 - static_cast<int>(e)) >= 8388607.5)
        e++;
    double m = std::nearbyint(a * std::ldexp(1.0, 23 - static_cast<int>(e)));
    uint32_t mant = static_cast<uint32_t>(std::min(m, 8388607.0));
    return e | mant << 5 | sign;
}

uint32_t bit_width(uint32_t v)
{
    // 0 gives 0, 1 gives 1, 32767 gives 15.
    return static_cast<uint32_t>(std::bit_width(v));
}

} // namespace

uint32_t audio_track_flags(const AudioEncoderSettings& s)
{
    uint32_t flags = (s.rate & TRACK_RATE_MASK) | TRACK_16BIT;
    if (s.channels == 2)
        flags |= TRACK_STEREO;
    flags |= s.kind == AudioKind::Dct ? TRACK_CODING_B : TRACK_CODING_A;
    return flags;
}

uint32_t audio_track_buffer_size(const AudioEncoderSettings& s, uint32_t rate_num, uint32_t rate_den)
{
    // For example, 22050 Hz mono at 25/1 gives second 44100, frame 1764 and lead 33075 bytes; one
    // decoder block is added, then the sum is rounded up to a multiple of 256. A zero rate_num
    // makes frame a whole second.
    const uint64_t second = 2ull * s.rate * s.channels;
    const uint64_t frame = rate_num ? second * rate_den / rate_num : second;
    const uint64_t block = 2ull * adec_frame_size(s.rate) * s.channels;
    const uint64_t bytes = second * kAudioLeadMs / 1000 + frame + block;
    // The cap is the largest multiple of 256 that fits 32 bits.
    return static_cast<uint32_t>(std::min<uint64_t>((bytes + 255) & ~255ull, 0xFFFFFF00u));
}

AudioEncoder::AudioEncoder(const AudioEncoderSettings& settings, const std::vector<int16_t>& samples)
    : settings_(settings), samples_(samples),
      geometry_(adec_open(settings.rate, settings.channels, settings.kind == AudioKind::Dct))
{
}

AudioEncoder::~AudioEncoder()
{
    mem_free(geometry_);
}

uint32_t AudioEncoder::block_samples() const
{
    return geometry_ ? geometry_->block_bytes / 2 : 0;
}

uint32_t AudioEncoder::delivered_samples() const
{
    // Block minus the cross-fade overlap: what each block adds as new output.
    return geometry_ ? (geometry_->block_bytes - geometry_->overlap_bytes) / 2 : 0;
}

void AudioEncoder::code_transform(BitWriter& w, float* c)
{
    const AudioDecoder& g = *geometry_;
    const uint32_t n = g.transform_size;
    const float* table = audio_scale_table();
    w.put(pack_float29(c[0]), 29);
    w.put(pack_float29(c[1]), 29);

    // One quantiser step for the whole transform meets the quality's
    // signal-to-noise target at the lowest rate; a band only gets a coarser
    // step when its peak would not fit 15 bits.
    double power = 0;
    for (uint32_t j = 2; j < n; j++)
        power += static_cast<double>(c[j]) * c[j];
    // Mean square of coefficients 2..n-1, divided by n.
    power /= n;
    // Quality 70 gives 45 dB; values above 100 count as 100.
    const double snr_db = 10.0 + 0.5 * std::min(settings_.quality, 100u);
    // A uniform step Δ adds noise power Δ²/12, so this Δ brings noise down to power / 10^(snr/10).
    const double step = std::sqrt(12.0 * power / std::pow(10.0, snr_db / 10.0));
    // A step of 10 gives floor(1 / 0.0664) = 15; steps up to 1 give 0.
    const int base_q = step > 1.0 ? static_cast<int>(std::floor(std::log10(step) / 0.0664)) : 0;

    uint32_t scale_index[AUDIO_BAND_COUNT_MAX];
    // Band b spans coefficients 2 * band_bin[b] up to 2 * band_bin[b + 1], cut at n.
    for (uint32_t b = 0; b < g.band_count; b++) {
        float peak = 0;
        for (uint32_t j = 2 * g.band_bin[b]; j < 2 * g.band_bin[b + 1] && j < n; j++)
            peak = std::max(peak, std::fabs(c[j]));
        int q = std::clamp(base_q, 0, 255);
        while (q < 255 && peak / table[q] > MAX_MAGNITUDE - 0.5f)
            q++;
        scale_index[b] = static_cast<uint32_t>(q);
        w.put(scale_index[b], 8);
    }

    // Magnitudes with their band's scale, then the width of each group of 8.
    std::vector<int32_t> value(n, 0);
    uint32_t band = 0;
    // band moves forward as j reaches the next band start, matching the ranges the scales were
    // chosen for.
    for (uint32_t j = 2; j < n; j++) {
        while (band + 1 < g.band_count && 2 * g.band_bin[band + 1] <= j)
            band++;
        double v = std::nearbyint(std::fabs(c[j]) / table[scale_index[band]]);
        int32_t m = static_cast<int32_t>(std::min(v, static_cast<double>(MAX_MAGNITUDE)));
        value[j] = c[j] < 0 ? -m : m;
    }
    // Coefficients 2..n-1 in groups of 8, the last possibly short: n = 256 gives 254 coefficients
    // in 32 groups, the last holding 6.
    const uint32_t groups = (n - 2 + 7) / 8;
    std::vector<uint32_t> width(groups, 0);
    for (uint32_t gi = 0; gi < groups; gi++)
        for (uint32_t j = 2 + 8 * gi; j < std::min(n, 2 + 8 * (gi + 1)); j++)
            width[gi] = std::max(width[gi], bit_width(static_cast<uint32_t>(std::abs(value[j]))));

    // Runs: the longest coded length that stays inside a stretch of groups of
    // equal width; a stretch that reaches the end may overshoot it.
    uint32_t gi = 0;
    while (gi < groups) {
        uint32_t same = 1;
        while (gi + same < groups && width[gi + same] == width[gi])
            same++;
        const bool to_end = gi + same == groups;
        int pick = -1; // -1: the plain run of 8
        uint32_t len = 1;
        // Without a break, the pick is the largest multiplier above 1 and at most same. For a
        // stretch that reaches the end, the first larger multiplier ends the search while len is
        // still below same.
        for (int r = 0; r < 16; r++) {
            uint32_t m = AUDIO_RUN_MULTIPLIERS[r];
            if (m <= same && m > len) {
                pick = r;
                len = m;
            } else if (to_end && m >= same && len < same) {
                pick = r;
                len = m;
                break;
            }
        }
        // Flag 0 is a plain run of this one group; flag 1 is followed by the 4-bit multiplier
        // index.
        if (pick < 0) {
            w.put(0, 1);
        } else {
            w.put(1, 1);
            w.put(static_cast<uint32_t>(pick), 4);
        }
        const uint32_t wd = width[gi];
        w.put(wd, 4);
        // Capped at n, so an overshooting run writes only the coefficients that remain; width 0
        // writes no magnitudes.
        const uint32_t end = std::min(n, 2 + 8 * (gi + len));
        for (uint32_t j = 2 + 8 * gi; wd && j < end; j++) {
            uint32_t m = static_cast<uint32_t>(std::abs(value[j]));
            w.put(m, wd);
            if (m)
                w.put(value[j] < 0, 1);
        }
        // After an overshoot gi passes groups, which ends the loop.
        gi += len;
    }
}

std::vector<uint8_t> AudioEncoder::code_block(const int16_t* window)
{
    const AudioDecoder& g = *geometry_;
    const uint32_t n = g.transform_size;
    const float norm = static_cast<float>(1.0 / std::sqrt(static_cast<double>(n)));
    BitWriter w;
    // DCT blocks begin with two zero bits.
    if (g.dct_kind)
        w.put(0, 2);
    std::vector<float> c(n);
    for (uint32_t t = 0; t < g.transform_count; t++) {
        // Transform t takes window samples t, t + transform_count, t + 2 * transform_count and so
        // on.
        for (uint32_t i = 0; i < n; i++)
            c[i] = window[i * g.transform_count + t];
        if (g.dct_kind)
            xform_dct_forward(n, c.data(), g.work_int, g.work_float);
        else
            xform_real_forward(n, c.data(), g.work_int, g.work_float);
        for (float& v : c)
            v *= norm;
        code_transform(w, c.data());
    }
    return w.finish_words();
}

ContainerAudio AudioEncoder::next_packet(uint64_t until, bool last)
{
    ContainerAudio out;
    if (!geometry_)
        return out;
    const uint64_t total = samples_.size();
    // until counts sample frames, hence the multiply by channels; last takes all input.
    const uint64_t target = last ? total : std::min<uint64_t>(until * settings_.channels, total);
    const uint32_t span = block_samples();
    std::vector<int16_t> window(span);
    const uint64_t start = emitted_;
    // Blocks are whole, so emitted_ can end up past target; windows running past the input are
    // padded with zeros.
    while (emitted_ < target) {
        for (uint32_t i = 0; i < span; i++)
            window[i] = emitted_ + i < total ? samples_[emitted_ + i] : 0;
        std::vector<uint8_t> blk = code_block(window.data());
        out.blocks.insert(out.blocks.end(), blk.begin(), blk.end());
        emitted_ += delivered_samples();
    }
    // Counts only input samples newly delivered, two bytes each, so padding adds nothing.
    out.pcm_bytes = static_cast<uint32_t>(2 * (std::min(emitted_, total) - std::min(start, total)));
    return out;
}

std::vector<ContainerAudio> audio_encode_frames(const AudioEncoderSettings& settings,
                                                const std::vector<int16_t>& samples, uint32_t frame_count,
                                                uint32_t rate_num, uint32_t rate_den)
{
    AudioEncoder enc(settings, samples);
    std::vector<ContainerAudio> out;
    // 22050 Hz gives 16537 sample frames; at 25/1 frame 0 ends at 882 + 16537 = 17419.
    const uint64_t lead = uint64_t{settings.rate} * kAudioLeadMs / 1000;
    for (uint32_t f = 0; f < frame_count; f++) {
        // A zero rate_num gives until 0, so all audio waits for the last frame's flush.
        const uint64_t until = rate_num ? (f + 1ull) * settings.rate * rate_den / rate_num + lead : 0;
        out.push_back(enc.next_packet(until, f + 1 == frame_count));
    }
    return out;
}

std::vector<int16_t> audio_tone(uint32_t rate, uint32_t channels, uint32_t frames, double hz, double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < frames; i++) {
        for (uint32_t c = 0; c < channels; c++) {
            // Channels after the first play at 1.5 × hz.
            double f = c ? hz * 1.5 : hz;
            out[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(std::lround(amplitude * std::sin(2 * pi * f * i / rate)));
        }
    }
    return out;
}

void audio_add_tone_track(const AudioEncoderSettings& settings, uint32_t id, double hz, double amplitude,
                          ContainerInfo* info, std::vector<ContainerFrame>* frames)
{
    const uint32_t count = static_cast<uint32_t>(frames->size());
    info->tracks.push_back(
        {audio_track_buffer_size(settings, info->rate_num, info->rate_den), audio_track_flags(settings), id});
    // Sample frames spanning count frames at info's rate; 0 when rate_num is 0.
    const uint64_t samples = info->rate_num ? uint64_t{settings.rate} * count * info->rate_den / info->rate_num : 0;
    const std::vector<int16_t> pcm =
        audio_tone(settings.rate, settings.channels, static_cast<uint32_t>(samples), hz, amplitude);
    const std::vector<ContainerAudio> parts = audio_encode_frames(settings, pcm, count, info->rate_num, info->rate_den);
    for (uint32_t i = 0; i < count; i++)
        (*frames)[i].audio.push_back(parts[i]);
}

/*
 * Decodes coded audio blocks into signed 16-bit PCM. A bit reader pulls LSB-first fields from
 * 32-bit words. For each transform, a block holds two float coefficients, one scale index per
 * band, and run-coded coefficients, which are inverse-transformed and scaled to PCM.
 * adec_decode_block cross-fades each block's head with the previous block's withheld tail and
 * withholds its own tail. adec_decode_packet repeats this until the packet's decoded size is met,
 * padding with bounded silence when a block is damaged.
 */
#include "audio/adec.h"

#include "audio/xform.h"
#include "base/mem.h"

#include <bit>
#include <cmath>
#include <cstring>

// Band start frequencies in Hz; adec_open uses only the edges below the Nyquist frequency.
const uint32_t AUDIO_BAND_EDGES[AUDIO_BAND_COUNT_MAX] = {0,    100,  200,  300,  400,  510,  630,  770,  920,
                                                          1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150, 3700,
                                                          4400, 5300, 6400, 7700, 9500, 12000, 15500};

// A run holds 8 coefficients, or 8 times one of these when its flag bit is set; for example, index
// 5 gives 64.
const uint32_t AUDIO_RUN_MULTIPLIERS[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// Built once on first call; q = 0 gives 1.0, and each step multiplies by about 1.165.
const float* audio_scale_table()
{
    static const struct Table {
        float v[256];
        Table()
        {
            for (int q = 0; q < 256; q++)
                v[q] = static_cast<float>(std::pow(10.0, 0.0664 * q));
        }
    } table;
    return table.v;
}

uint32_t adec_frame_size(uint32_t sample_rate)
{
    // For example, 11025 gives 512, 22050 gives 1024, and 44100 or more gives 2048.
    if (sample_rate < 22050)
        return 512;
    return sample_rate < 44100 ? 1024 : 2048;
}

namespace {

// Exponents 24..31 encode zero.
const double* float29_powers()
{
    static const struct Table {
        double v[32];
        Table()
        {
            for (int e = 0; e < 32; e++)
                v[e] = e <= 23 ? std::ldexp(1.0, e - 23) : 0.0;
        }
    } table;
    return table.v;
}

// LSB-first reader over whole 32-bit words. Past the end it yields zero bits
// and sets `over`, so a damaged block cannot read outside its packet.
struct BlockBits {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t acc = 0;
    unsigned avail = 0;
    uint32_t words = 0;
    bool over = false;

    BlockBits(const uint8_t* data, const uint8_t* limit) : p(data), end(limit) {}

    // n <= 29.
    uint32_t get(unsigned n)
    {
        // Since n is at most 29, avail stays below 29 here, so a new 32-bit word still fits in the
        // 64-bit accumulator.
        if (avail < n) {
            uint32_t w = 0;
            if (end - p >= 4) {
                std::memcpy(&w, p, 4);
                w = le32(w);
                p += 4;
            } else {
                over = true;
            }
            // A zero word past the end is still counted, but the caller discards the count once
            // over is set.
            words++;
            acc |= static_cast<uint64_t>(w) << avail;
            avail += 32;
        }
        uint32_t v = static_cast<uint32_t>(acc) & ((1u << n) - 1);
        acc >>= n;
        avail -= n;
        return v;
    }

    static uint32_t le32(uint32_t w)
    {
        if constexpr (std::endian::native == std::endian::big)
            return __builtin_bswap32(w);
        return w;
    }
};

float adec_float29(uint32_t v)
{
    // Bits 0-4 hold the exponent, bits 5-27 the mantissa, and bit 28 the sign; for example,
    // exponent 23 with mantissa 3 gives 3.0.
    const uint32_t e = v & 31;
    const uint32_t m = (v >> 5) & 0x7FFFFF;
    float f = static_cast<float>(m * float29_powers()[e]);
    return (v >> 28) & 1 ? -f : f;
}

void adec_read_coefficients(const AudioDecoder* dec, BlockBits& bits, const float* scale, float* c)
{
    const uint32_t n = dec->transform_size;
    const uint32_t* bin = dec->band_bin;
    const uint32_t bands = dec->band_count;
    uint32_t b = 0;
    float cur = 0.0f;
    // c[0] and c[1] come from the float29 header, so run coding starts at index 2.
    uint32_t j = 2;
    while (j < n) {
        uint32_t run = bits.get(1) ? 8 * AUDIO_RUN_MULTIPLIERS[bits.get(4)] : 8;
        // The last run is clipped at n, so a run length never writes past the transform.
        uint32_t end = j + run < n ? j + run : n;
        uint32_t width = bits.get(4);
        if (width == 0) {
            for (; j < end; j++)
                c[j] = 0.0f;
            // A silent run still moves the band cursor past every band starting before end, so the
            // next coded run uses the right scale.
            while (b < bands && 2 * bin[b] < end)
                cur = scale[b++];
            continue;
        }
        for (; j < end; j++) {
            // cur is the scale of the last band whose start, doubled into coefficient indices, is
            // at or before j.
            while (b < bands && 2 * bin[b] <= j)
                cur = scale[b++];
            uint32_t v = bits.get(width);
            if (v == 0) {
                c[j] = 0.0f;
                continue;
            }
            float f = static_cast<float>(static_cast<double>(v) * cur);
            // Only nonzero values carry a sign bit, so zeros cost width bits and nothing more.
            c[j] = bits.get(1) ? -f : f;
        }
        // Damage is checked once per run; later runs would only read zero bits.
        if (bits.over)
            return;
    }
}

inline int16_t to_pcm(float v, double s)
{
    // Rounds in the current rounding mode, then clamps to the int16 range.
    double x = std::nearbyint(static_cast<double>(v) * s);
    if (x > 32767.0)
        return 32767;
    if (x >= -32768.0)
        return static_cast<int16_t>(x);
    return -32768;
}

void adec_pcm_sequential(int16_t* out, const float* in, uint32_t n, float scale)
{
    for (uint32_t i = 0; i < n; i++)
        out[i] = to_pcm(in[i], scale);
}

void adec_pcm_interleave2(int16_t* out, const float* left, const float* right, uint32_t n, float scale)
{
    for (uint32_t i = 0; i < n; i++) {
        out[2 * i] = to_pcm(left[i], scale);
        out[2 * i + 1] = to_pcm(right[i], scale);
    }
}

// Returns the bytes consumed, or 0 when the block ran past end.
uint32_t adec_read_block(AudioDecoder* dec, const uint8_t* data, const uint8_t* end)
{
    // For the DCT kind in stereo, both channels' transforms sit back to back here, and n floats
    // apart.
    float coeffs[XFORM_MAX_SIZE];
    float scale[AUDIO_BAND_COUNT_MAX];
    const float* table = audio_scale_table();
    const uint32_t n = dec->transform_size;
    BlockBits bits(data, end);
    if (dec->dct_kind)
        bits.get(2);
    for (uint32_t t = 0; t < dec->transform_count; t++) {
        float* c = coeffs + t * n;
        c[0] = adec_float29(bits.get(29));
        c[1] = adec_float29(bits.get(29));
        for (uint32_t b = 0; b < dec->band_count; b++)
            scale[b] = table[bits.get(8)];
        adec_read_coefficients(dec, bits, scale, c);
        // Returns before the inverse transform, so a damaged block does not run the transform.
        if (bits.over)
            return 0;
        if (dec->dct_kind)
            xform_dct_inverse(n, c, dec->work_int, dec->work_float);
        else
            xform_real_inverse(n, c, dec->work_int, dec->work_float);
    }
    // Two DCT transforms are interleaved into left/right frames; otherwise the one transform's n
    // outputs are written in order.
    if (dec->transform_count == 2)
        adec_pcm_interleave2(dec->pcm, coeffs, coeffs + n, n, dec->output_scale);
    else
        adec_pcm_sequential(dec->pcm, coeffs, n, dec->output_scale);
    // Bytes consumed are counted in whole 32-bit words.
    return 4 * bits.words;
}

} // namespace

AudioDecoder* adec_open(uint32_t sample_rate, uint32_t channels, uint32_t dct_kind)
{
    channels = channels > 1 ? 2 : 1;
    const uint32_t frame_size = adec_frame_size(sample_rate);
    const uint32_t block_bytes = 2 * frame_size * channels;
    // The real-DFT kind codes all channels in one transform, so its size and effective rate are
    // multiplied by the channel count.
    const uint32_t n = dct_kind ? frame_size : frame_size * channels;
    const uint32_t rate = dct_kind ? sample_rate : sample_rate * channels;
    const uint32_t half = n / 2;
    // Rounded up; for example, 22050 mono gives 11025, which keeps the 23 edges up to 9500 Hz.
    const uint32_t nyquist = (rate + 1) / 2;
    uint32_t bands = 0;
    while (bands < AUDIO_BAND_COUNT_MAX && AUDIO_BAND_EDGES[bands] < nyquist)
        bands++;

    void* band_bin = nullptr;
    void* work_int = nullptr;
    void* work_float = nullptr;
    void* overlap = nullptr;
    void* pcm = nullptr;
    mem_batch_add(&band_bin, (bands + 1) * sizeof(uint32_t));
    mem_batch_add(&work_int, XFORM_WORK_INTS * sizeof(int32_t));
    mem_batch_add(&work_float, xform_work_floats(n) * sizeof(float));
    mem_batch_add(&overlap, block_bytes / 2);
    mem_batch_add(&pcm, block_bytes);
    // Every buffer is registered before this commit, and none is used unless the commit returns
    // non-null.
    auto* dec = static_cast<AudioDecoder*>(mem_batch_commit(sizeof(AudioDecoder)));
    if (!dec)
        return nullptr;

    *dec = AudioDecoder{};
    dec->transform_size = n;
    // For example, n = 1024 gives 0.0625.
    dec->output_scale = static_cast<float>(2.0 / std::sqrt(static_cast<double>(n)));
    dec->block_bytes = block_bytes;
    dec->overlap_bytes = block_bytes / 16;
    dec->transform_count = dct_kind ? channels : 1;
    dec->pcm = static_cast<int16_t*>(pcm);
    dec->first_block = 1;
    dec->band_count = bands;
    dec->band_bin = static_cast<uint32_t*>(band_bin);
    dec->work_int = static_cast<int32_t*>(work_int);
    dec->work_float = static_cast<float*>(work_float);
    dec->overlap = static_cast<int16_t*>(overlap);
    dec->dct_kind = dct_kind ? 1 : 0;
    for (uint32_t i = 0; i < bands; i++) {
        // Maps a frequency to a bin of the half spectrum; for example, 100 Hz with half 512 and
        // nyquist 11025 gives 4. Bin 0 is raised to 1.
        uint32_t bin = AUDIO_BAND_EDGES[i] * half / nyquist;
        dec->band_bin[i] = bin ? bin : 1;
    }
    dec->band_bin[bands] = half;
    dec->work_int[0] = 0;
    return dec;
}

void adec_reset(AudioDecoder* dec)
{
    dec->first_block = 1;
}

int adec_decode_block(AudioDecoder* dec, const int16_t** pcm, uint32_t* bytes, const uint8_t* data,
                      const uint8_t* end, const uint8_t** next)
{
    // Failure covers an empty range as well as a block that overruns end; either way the decoder
    // fields are left untouched.
    const uint32_t consumed = data < end ? adec_read_block(dec, data, end) : 0;
    if (consumed == 0) {
        if (pcm)
            *pcm = nullptr;
        if (bytes)
            *bytes = 0;
        if (next)
            *next = end;
        return 0;
    }
    const uint32_t fade = dec->overlap_bytes / 2;
    if (dec->first_block) {
        dec->first_block = 0;
    } else {
        // fade is overlap_bytes/2 samples, a power of two from 32 to 256, because block_bytes is
        // 2·frame·channels. The weights fade-i and i sum to fade, so shifting by its log divides
        // exactly; for example, 64 samples gives a shift of 6.
        const int shift = std::countr_zero(fade);
        for (uint32_t i = 0; i < fade; i++) {
            int32_t mixed = dec->overlap[i] * static_cast<int32_t>(fade - i) + dec->pcm[i] * static_cast<int32_t>(i);
            dec->pcm[i] = static_cast<int16_t>(mixed >> shift);
        }
    }
    const uint32_t keep = dec->block_bytes - dec->overlap_bytes;
    // The tail is saved after the cross-fade and comes only from the current block; it is withheld
    // now and blended into the next block's head.
    std::memcpy(dec->overlap, reinterpret_cast<const uint8_t*>(dec->pcm) + keep, dec->overlap_bytes);
    if (pcm)
        *pcm = dec->pcm;
    if (bytes)
        *bytes = keep;
    if (next)
        *next = data + consumed;
    return 1;
}

uint32_t adec_decode_packet(AudioDecoder* dec, const uint8_t* body, size_t size, uint32_t silence_limit,
                            AdecSink sink, void* ctx)
{
    if (size < 4)
        return 0;
    uint32_t total;
    std::memcpy(&total, body, 4);
    total = BlockBits::le32(total);
    const uint8_t* data = body + 4;
    const uint8_t* end = body + size;
    uint32_t delivered = 0;
    while (total > 0) {
        const int16_t* pcm;
        uint32_t bytes;
        if (!adec_decode_block(dec, &pcm, &bytes, data, end, &data)) {
            // Silence is capped by silence_limit, and a zero cap skips the sink call.
            uint32_t n = total < silence_limit ? total : silence_limit;
            if (n)
                sink(ctx, nullptr, n);
            return delivered + n;
        }
        // The last block is cut so the total handed out never exceeds the decoded size word.
        uint32_t n = bytes < total ? bytes : total;
        sink(ctx, pcm, n);
        delivered += n;
        total -= n;
    }
    return delivered;
}

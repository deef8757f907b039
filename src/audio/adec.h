// Audio decoder: turns the coded blocks of one track's audio packets into
// signed 16-bit little-endian PCM, interleaved when stereo.
//
// One AudioDecoder per opened track, created at stream open on the main
// thread (it uses the batch allocator) and freed by its owner with one
// mem_free. Decoding runs on whichever thread runs the frame step, under the
// stream's sound lock; the decoder itself takes no lock and allocates nothing.
//
// Packets are untrusted: every read is bounded by the end the caller gives. A
// block that would read past it stops that packet; the packet's remaining
// output becomes silence (adec_decode_packet) and nothing is read outside
// [data, end). Well-formed packets decode exactly as the format defines.
#pragma once
#include <cstddef>
#include <cstdint>

// Track flag bits of the container's track table.
constexpr uint32_t TRACK_CODING_A = 0x80000000u; // real-DFT coding
constexpr uint32_t TRACK_16BIT = 0x40000000u;
constexpr uint32_t TRACK_STEREO = 0x20000000u;
constexpr uint32_t TRACK_CODING_B = 0x10000000u; // DCT coding unless CODING_A is also set
constexpr uint32_t TRACK_RATE_MASK = 0xFFFFu;

// A track can be played when either coding bit is set.
inline bool track_playable(uint32_t flags)
{
    return (flags & (TRACK_CODING_A | TRACK_CODING_B)) != 0;
}
inline bool track_dct_kind(uint32_t flags)
{
    return (flags & TRACK_CODING_A) == 0 && (flags & TRACK_CODING_B) != 0;
}
inline uint32_t track_channels(uint32_t flags)
{
    return (flags & TRACK_STEREO) ? 2 : 1;
}

constexpr uint32_t AUDIO_BAND_COUNT_MAX = 25;
extern const uint32_t AUDIO_BAND_EDGES[AUDIO_BAND_COUNT_MAX];
extern const uint32_t AUDIO_RUN_MULTIPLIERS[16];
// AUDIO_SCALE_TABLE[q] = 10^(0.0664 q) rounded to float.
const float* audio_scale_table();

// Samples per channel in one block for a sample rate: 512, 1024 or 2048.
uint32_t adec_frame_size(uint32_t sample_rate);

struct AudioDecoder {
    uint32_t transform_size;  // N: frame size (DCT kind) or frame size x channels
    float output_scale;       // 2 / sqrt(N)
    uint32_t block_bytes;     // PCM bytes of one block before the tail is withheld
    uint32_t overlap_bytes;   // block_bytes / 16
    uint32_t transform_count; // channels (DCT kind) or 1
    int16_t* pcm;             // the last decoded block, interleaved
    uint32_t first_block;     // 1 until the first block was decoded: no cross-fade
    uint32_t band_count;      // B
    uint32_t* band_bin;       // B + 1 start bins; band_bin[B] = N / 2
    int32_t* work_int;        // transform work areas (tables built on first use)
    float* work_float;
    int16_t* overlap;         // tail of the previous block
    uint32_t dct_kind;        // nonzero for the DCT kind
};

// Null only when memory is exhausted. channels is 1 or 2 (anything else is
// treated as 2 when above 1). Main thread: uses the batch allocator.
AudioDecoder* adec_open(uint32_t sample_rate, uint32_t channels, uint32_t dct_kind);

// Forgets the previous block, as a fresh decoder: the next block is not
// cross-faded (a seek primes the decoder again from there).
void adec_reset(AudioDecoder* dec);

// Decodes the block that starts at data, reading nothing at or past end.
// Returns 1 and stores the decoder's PCM buffer (valid until the next call),
// the bytes delivered (block_bytes - overlap_bytes) and the next block's
// address. Returns 0 when the block runs past end: then nothing is delivered
// (*bytes = 0, *pcm = null, *next = end) and the decoder state is unchanged.
// Each output pointer may be null.
int adec_decode_block(AudioDecoder* dec, const int16_t** pcm, uint32_t* bytes, const uint8_t* data,
                      const uint8_t* end, const uint8_t** next);

// Receives decoded PCM in order; pcm is null for a run of silence (zeros).
typedef void (*AdecSink)(void* ctx, const int16_t* pcm, uint32_t bytes);

// Decodes one packet body: the size bytes after the packet's length word (the
// decoded-size word, then the blocks). Hands the sink the packet's PCM, the
// last block cut to the decoded size. When a block runs past the body the
// rest of the decoded size is delivered as silence, at most silence_limit
// bytes (a damaged size word must not make the caller write gigabytes).
// Returns the PCM bytes handed to the sink.
uint32_t adec_decode_packet(AudioDecoder* dec, const uint8_t* body, size_t size, uint32_t silence_limit,
                            AdecSink sink, void* ctx);

// The video encoder: turns pictures into the video parts of Kivo frame
// packets, for any revision, with an optional alpha plane or gray only.
//
// Each block's coding is a rate-distortion choice (squared error plus lambda
// times the bits needed). The encoder keeps its reference in step with any
// decoder by decoding every finished frame with the decoder itself; its own
// block-by-block reconstruction must agree with that decode, which
// venc_mismatches() counts for tests.
//
// One encoder object per calling thread. The block choice of a frame, in
// fixed bands of block rows of each plane (Y, Cb, Cr, alpha), and then the
// writing of the planes run in parallel on the encoder's own worker threads
// (VencConfig::threads); the bytes never depend on the number of threads.
#pragma once
#include "encoder/plane_coder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct VencConfig {
    uint32_t width = 0;
    uint32_t height = 0;
    char revision = 'i'; // 'f', 'g', 'h' or 'i'
    int quality = 60;    // 1 (smallest) .. 100 (best)
    int quantizer = -1;  // 0..15: fixes the central quantiser instead of quality
    bool alpha = false;
    bool gray = false;
    bool coverage = false; // force every block type, tree form and coding path
    int threads = 0;       // threads coding a frame (the caller's included);
                           // 0: one per processor; at most 16
};

// One picture: Y is width x height, Cb and Cr (width+1)/2 x (height+1)/2,
// alpha width x height when the encoder has alpha (else ignored). The
// chroma planes are ignored for gray encoders.
struct VencPicture {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    const uint8_t* alpha;
    size_t y_pitch, c_pitch, alpha_pitch;
};

struct VideoEncoder;

// Null when the size is 0 or above Y4M_MAX_SIDE, the revision is unknown or
// the worker threads cannot be started.
VideoEncoder* venc_create(const VencConfig& config);
void venc_free(VideoEncoder* enc);

// Encodes the next frame and appends its video part to out. A key frame
// refers to nothing before it.
void venc_encode_frame(VideoEncoder* enc, const VencPicture& picture, bool key, std::vector<uint8_t>* out);

// Quantiser positions: 0 finest .. 15 the coarsest quantiser; fractions
// move the rate-distortion weight between two quantisers, and positions up
// to VENC_POSITION_MAX keep the coarsest quantiser with an ever heavier
// weight on bits. Rate control sets one before each frame.
constexpr double VENC_POSITION_MAX = 18;
double venc_config_position(const VencConfig& config); // from quality or quantizer
void venc_set_position(VideoEncoder* enc, double position);

// Takes back the last venc_encode_frame (its bytes are the caller's to drop):
// the reference, counters and error sums are as before it, so the frame can
// be coded again, more coarsely. Only the last frame; a second call does
// nothing.
void venc_undo_frame(VideoEncoder* enc);

// The header's flags word and the decoder's stream flags for this encoder.
uint32_t venc_file_flags(const VencConfig& config, unsigned scale_mode);
uint32_t venc_stream_flags(const VencConfig& config);

// The reference after the last frame, as the decoder holds it: a frame block
// (luma_pitch x luma_height luma, then two chroma planes of half pitch and
// height, the first coded first) and the alpha plane (null without alpha).
const uint8_t* venc_reference(const VideoEncoder* enc);
const uint8_t* venc_reference_alpha(const VideoEncoder* enc);
uint32_t venc_luma_pitch(const VideoEncoder* enc);
uint32_t venc_luma_height(const VideoEncoder* enc);

// Frames in which the encoder's own reconstruction differed from the decode.
uint64_t venc_mismatches(const VideoEncoder* enc);

const VencStats& venc_stats(const VideoEncoder* enc);

// Squared error against the source over the visible picture, per plane
// (Y, Cb, Cr, alpha), summed over all frames, and the sample counts.
void venc_error(const VideoEncoder* enc, double sse[4], uint64_t samples[4]);

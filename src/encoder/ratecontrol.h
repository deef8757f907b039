// Rate control: the quantiser position of every frame and which frames are
// key frames, for constant quality, an average bit rate (one pass), a file
// size (two passes) and a peak rate over any window of one second.
//
// Sizes are whole-file bytes: the caller reports each frame's other packet
// bytes (audio parts and their length words) and the fixed header bytes, so
// a target counts everything the file holds. The peak window is the one the
// player measures: any `window` consecutive packets, padding included.
//
// A frame may be coded more than once: when rc_frame_done() answers that the
// frame broke the peak, the caller takes the frame back (venc_undo_frame) and
// codes it again at the new position. Nothing here depends on timing or
// threads, so the bytes are the same on every run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct RateConfig {
    uint32_t width = 0, height = 0;
    double fps = 30;
    uint32_t window = 30;      // frames in the peak window (the rounded frame rate)
    double position = 6;       // constant quality: the position of every frame
    double bitrate = 0;        // bits per second of the whole file; 0: constant quality
    uint64_t peak = 0;         // most bytes in any window; 0: no limit
    uint32_t keyint = 300;     // longest distance between key frames
    double cut_threshold = 0;  // scene-cut score that forces a key frame; 0: none
    uint32_t frame_count = 0;  // frames the file will have, 0 when unknown
    uint64_t fixed_bytes = 0;  // header and track table
    // Second pass: the first pass's frames (their cost, key frames as the
    // first pass chose them), and the whole-file byte target.
    const struct RatePass* first = nullptr;
    uint64_t size = 0;
};

// What the first pass leaves for the second, per frame: its video bytes
// brought to position 0 by the size model, its other packet bytes, and
// whether it was a key frame: 0 no, 1 at the longest distance, RATE_CUT at
// a scene cut (the second pass keeps the first's key frames).
constexpr uint8_t RATE_CUT = 2;
struct RatePass {
    std::vector<double> cost;
    std::vector<uint32_t> other;
    std::vector<uint8_t> key;
};

struct RateControl;
RateControl* rc_create(const RateConfig& config);
void rc_free(RateControl* rc);

// Luma of the next source picture (width x height, pitch bytes a row): the
// scene-cut detector compares it with the last one.
void rc_source(RateControl* rc, const uint8_t* luma, size_t pitch);

// Decisions for the next frame: whether it is a key frame, and its position.
struct RateFrame {
    bool key;
    double position;
};
RateFrame rc_next(RateControl* rc, uint32_t other_bytes);

// Reports the coded video bytes of the frame rc_next described. Returns 1
// when it is accepted; 0 when it breaks the peak and must be coded again at
// *retry (the frame stays a key frame if it was one), each retry coarser
// than the last. Only once the coarsest position still breaks it is it
// accepted and counted as an overrun.
int rc_frame_done(RateControl* rc, uint32_t video_bytes, RateFrame* retry);

// Scene-cut score of the last picture given to rc_source (0 for the first):
// the mean luma change of 8x8 block averages after the best shift of up to
// 16 pixels and with the change of overall brightness taken out, in levels.
// Cuts between camera-like scenes score 5 to 30; pans, zooms and noise 0 to
// 2. A key frame needs the threshold and 2.5 times the recent change.
double rc_cut_score(const RateControl* rc);

struct RateSummary {
    uint32_t frames, key_frames, cut_key_frames, peak_overruns;
    uint64_t bytes;         // whole file so far (fixed bytes, index and packets)
    uint32_t peak_bytes;    // largest complete window so far
    // The bytes so far had every frame been coded at the coarsest position:
    // exact for frames coded there, estimated by the size model for the
    // others. What the smallest file could be, for a target out of reach.
    uint64_t least_bytes;
    uint32_t first_overrun; // 0-based frame of the first peak overrun (valid when peak_overruns)
    double min_position, max_position;
};
RateSummary rc_summary(const RateControl* rc);

// The first pass's record, for the second pass's RateConfig::first.
const RatePass& rc_pass(const RateControl* rc);

// The whole encode, shared by `kivo encode` and the library's encoder
// interface: pictures from a source through rate control and the video
// encoder (two passes when a file size is asked, frames that break the
// peak coded again more coarsely), the audio tracks coded once the frame
// count is known, and the file image built. Both callers give the same
// settings the same bytes.
#pragma once
#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "encoder/ratecontrol.h"
#include "encoder/venc.h"
#include "encoder/y4m.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An audio track: its samples (interleaved), or a test tone as long as the
// video when tone_hz is not 0.
struct EncodeTrack {
    uint32_t id = 0;
    AudioEncoderSettings settings;
    std::vector<int16_t> samples;
    double tone_hz = 0;
};

// Codes every track into frames[].audio and info->tracks; "" or the error.
// Audio beyond the last frame is cut (the ids of the tracks cut are added
// to *cut when it is not null).
std::string encode_code_tracks(std::vector<EncodeTrack>* tracks, uint32_t rate_num, uint32_t rate_den,
                               ContainerInfo* info, std::vector<ContainerFrame>* frames,
                               std::vector<uint32_t>* cut);

// Each frame's packet bytes besides the video (the audio parts and their
// length words), for rate control before the tracks are coded: from the
// audio coded for count frames, or, when count is 0, for a count estimated
// from the bytes the source has left (frame_bytes each; 0: unknown). The
// last entry stands for any later frame.
std::vector<uint32_t> encode_audio_shares(const std::vector<EncodeTrack>& tracks, uint32_t count,
                                          uint32_t rate_num, uint32_t rate_den, uint64_t bytes_left,
                                          uint64_t frame_bytes);

// The fullest window of a finished file image, the last one included, as
// kivo info measures it, and its first frame (0-based).
uint32_t encode_file_peak(const std::vector<uint8_t>& file, uint32_t tracks, uint32_t window, uint32_t* first_frame);

struct EncodeSettings {
    VencConfig video;              // size, revision, quality or quantiser, alpha, gray, threads
    uint32_t rate_num = 30, rate_den = 1;
    unsigned scale_mode = 0;       // display scaling stored in the header
    double bitrate = 0;            // bits a second of the whole file (one pass)
    double file_size = 0;          // bytes of the whole file (two passes)
    double peak = 0;               // most bytes in any second
    uint32_t keyint = 0;           // 0: two seconds of frames
    double scene_cut = 4;          // 0: no key frames at scene cuts
    uint32_t frames = 0;           // most frames to take from the source, 0 for all
    bool best_effort = false;      // a file that misses its size, rate or peak is kept (with a warning)
    std::string peak_option = "the peak rate"; // how the caller names it, for the advice to raise it
};

// The quality coded when no rate target is given.
constexpr int ENCODE_DEFAULT_QUALITY = 40;

// Where the pictures come from. next() fills the picture (and the alpha
// picture when the settings ask for alpha): 1 a frame, 0 the end, -1 an
// error with its whole text in *error. rewind() goes back to the first
// frame for a second pass (false when it cannot, such as on a pipe).
struct EncodeSource {
    uint32_t count = 0;        // frames it will give, 0 when unknown
    uint64_t bytes_left = 0;   // when the count is unknown: the input's bytes left, for the audio's estimate
    uint64_t frame_bytes = 0;  // and the bytes of one of its frames
    std::function<int(Y4mFrame* picture, Y4mFrame* alpha, std::string* error)> next;
    std::function<bool()> rewind;
};

// The caller's view of the work, all optional: each pass's start and end,
// each frame coded, and each frame's reconstruction in the last pass
// (returning false stops the encode). A last pass may run again (a tighter
// plan for the peak): restart_reconstruction() is called before it and
// returns false when what was written cannot be taken back (a pipe), which
// leaves the file of the first run.
struct EncodeHooks {
    std::function<void(uint32_t total, const std::string& label)> pass_begin;
    std::function<void(uint32_t done, uint64_t bytes)> frame_done;
    std::function<void()> pass_end;
    std::function<bool(const VideoEncoder* encoder)> reconstructed;
    std::function<bool()> restart_reconstruction;
};

struct EncodeResult {
    std::vector<uint8_t> file;   // the whole Kivo file
    uint32_t frames = 0;
    uint32_t window = 1;         // frames in the peak window
    uint32_t peak_bytes = 0;     // the fullest window of the file
    uint32_t peak_frame = 0;     // its first frame (0-based)
    bool peak_broken = false;    // a peak was asked and the file exceeds it
    RateSummary rate{};
    double sse[4] = {};          // squared error of Y, Cb, Cr, alpha
    uint64_t samples[4] = {};
    uint32_t mismatches = 0;     // reconstructions that differ from the decode (0 unless broken)
    std::vector<uint32_t> cut_tracks; // tracks whose audio ran past the video
    // With best effort: why the file misses what was asked (lower case, no
    // final stop), one line each.
    std::vector<std::string> warnings;
    std::string error;
};

// Runs the encode. Returns 0 with result->file set, 1 with result->error
// set, 2 when a hook stopped it, 3 when the peak, size or bit rate cannot be
// met (without best effort; result->error says why and what the smallest
// reachable is, and nothing is kept).
int encode_run(const EncodeSettings& settings, std::vector<EncodeTrack> tracks, EncodeSource& source,
               const EncodeHooks& hooks, EncodeResult* result);

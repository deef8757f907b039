// Rate options and the progress line of kivo encode.
#pragma once
#include "encode_audio.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Parses "2M", "800k", "1.5M", "40MB", "40MiB", "250000": k, M and G are
// powers of 1000, Ki, Mi and Gi of 1024; a trailing "B" (bytes) or "bit"
// is allowed. False for anything else, 0 or over 2^40.
bool encode_parse_amount(const std::string& text, double* value);

// The progress line on a terminal: frames, frames a second, bit rate so far
// and the estimated end (when the total is known). Redrawn at most four
// times a second; finish() ends the line.
struct EncodeProgress {
    bool on = false;
    double fps = 30;       // the video's frame rate, for the bit rate
    uint32_t total = 0;    // frames in this pass, 0 when unknown
    std::string pass;      // "pass 1/2: " or ""
    std::chrono::steady_clock::time_point start, last;
    void begin(bool show, double video_fps, uint32_t frames, const std::string& label);
    void frame(uint32_t done, uint64_t bytes);
    void finish();
};

// Each frame's packet bytes besides the video (the audio parts and their
// length words), for rate control before the tracks are coded: from the
// audio coded for count frames, or, when count is 0, for a count estimated
// from the Y4M input's size (input: the open file, positioned after its
// header; null for none). The last entry stands for any later frame.
std::vector<uint32_t> encode_audio_shares(const EncodeAudio& tracks, uint32_t count, uint32_t width, uint32_t height,
                                          uint32_t rate_num, uint32_t rate_den, std::FILE* input);

// The fullest window of a finished file image, the last one included, as
// kivo info measures it, and its first frame (0-based).
uint32_t encode_file_peak(const std::vector<uint8_t>& file, uint32_t tracks, uint32_t window, uint32_t* first_frame);

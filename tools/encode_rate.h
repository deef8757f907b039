// Rate options and the progress line of kivo encode.
#pragma once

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

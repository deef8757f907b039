// Finding a track's PCM in what a sound device wrote out (the SDL disk
// driver's file): it must be silence, then exactly the PCM, then silence.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct OutputMatch {
    bool found = false;          // a stretch of the PCM appears in the output
    size_t lead = 0;             // bytes of output before the PCM's first byte
    bool leading_silent = false; // all of them zero
    bool whole = false;          // the whole PCM follows, unchanged
    bool trailing_silent = false;
};

OutputMatch match_output(const std::vector<uint8_t>& output, const std::vector<uint8_t>& pcm);
std::string describe(const OutputMatch& m);

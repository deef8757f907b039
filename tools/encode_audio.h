// The audio side of kivo encode: --audio IN.wav[:ID] (repeatable), --tone,
// --audio-kind and --audio-quality. Sources are read before the pictures are
// coded, so a bad WAV fails at once; the tracks are coded once the frame
// count is known, each frame's packet carrying its span of every track.
#pragma once
#include "encoder/encode.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct EncodeAudio {
    // Options.
    std::vector<std::string> audio;
    std::vector<std::string> tones;
    std::string kind = "dct";
    int quality = 70;

    // Loaded sources: id, settings and samples (tones get theirs at coding).
    using Track = EncodeTrack;
    std::vector<Track> tracks;
    std::vector<std::string> paths; // the WAV files read

    void add_options(CLI::App& sub);
    // Reads the WAV files and parses the tone specs; "" or the error text.
    std::string load();
};

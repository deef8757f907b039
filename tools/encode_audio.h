// The audio side of kivo encode: --audio IN.wav[:ID] (repeatable), --tone,
// --audio-kind and --audio-quality. Sources are read before the pictures are
// coded, so a bad WAV fails at once; the tracks are coded once the frame
// count is known, each frame's packet carrying its span of every track.
#pragma once
#include "encoder/audio_encoder.h"
#include "encoder/container.h"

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
    struct Track {
        uint32_t id;
        std::string path; // the WAV file ("" for a tone)
        AudioEncoderSettings settings;
        std::vector<int16_t> samples;
        double tone_hz = 0; // nonzero: a tone as long as the video
    };
    std::vector<Track> tracks;

    void add_options(CLI::App& sub);
    // Reads the WAV files and parses the tone specs; "" or the error text.
    std::string load();
    // Codes every track into frames[].audio and info->tracks; "" or an error.
    std::string code(uint32_t rate_num, uint32_t rate_den, ContainerInfo* info, std::vector<ContainerFrame>* frames);
};

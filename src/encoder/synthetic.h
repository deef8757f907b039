// Built-in moving test pictures, fully deterministic: the same name, size
// and frame number always give the same bytes.
#pragma once
#include "encoder/y4m.h"

#include <cstdint>

enum SynthSource {
    SYNTH_BARS,
    SYNTH_ZONEPLATE,
    SYNTH_GRADIENT,
    SYNTH_DEMO,
    SYNTH_NATURAL,
    SYNTH_ZOOM,
    SYNTH_TALK,
    SYNTH_GRAIN,
    SYNTH_CARTOON,
    SYNTH_MONTAGE,
    SYNTH_COUNT
};

// The source of a name ("bars", "zoneplate", "gradient", "demo", "natural",
// "zoom", "talk", "grain", "cartoon", "montage"), or -1.
// "natural" stands in for camera footage: a slow sub-pixel pan over a
// landscape of smooth gradients, multi-octave noise textures, soft and hard
// edges, with a little sensor noise. The other camera-like kinds, for
// comparing encoders on more than one kind of picture: "zoom" a slow zoom
// into the same landscape; "talk" a talking head (a still, soft background,
// a swaying head with blinking eyes and a moving mouth); "grain" the pan
// under heavy film grain; "cartoon" flat-coloured shapes with dark outlines
// moving over flat ground, no noise; "montage" hard content for rate
// control, shots of 37, 29, 23 and 41 frames cut hard: a fast pan, a 2 %-a-frame
// zoom, full-frame noise and a still scene.
int synth_find(const char* name);

// Space-separated list of the names, for help texts.
const char* synth_names();

// Renders frame number index (0-based) as a 4:2:0 frame of width x height.
void synth_frame(int source, uint32_t width, uint32_t height, uint32_t index, Y4mFrame* frame);

// The two process-wide workers the streams share: the input worker fills
// every streaming video's read-ahead ring, the sound worker feeds the sound
// drivers. Each is created by the first open that needs it and stopped when
// the close of its last video leaves it without services. Main thread only.
#pragma once
#include "input/iothread.h"

#include <cstdint>

// Wake rates (1000 / |rate| ms; negative = below-normal priority).
constexpr int32_t STREAM_INPUT_WORKER_RATE = 5;
constexpr int32_t STREAM_SOUND_WORKER_RATE = -13;

// The workers as they are now; null while no open video needs one.
IoThread* stream_input_worker();
IoThread* stream_sound_worker();

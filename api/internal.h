// For the project's own tools only (never installed): the stream behind a
// public video, for what the public interface does not offer (the file's
// layout, its coded size, revision and buffers).
#pragma once
#include "core/stream.h"
#include "kivo/kivo.h"

const VideoStream* api_video_stream(const KivoVideo* video);

// Pacing placeholder: every frame is due at once and pause only records its
// state. The pacing clock and statistics replace this file.
#include "core/stream.h"

#include <cstring>

int stream_wait(VideoStream*)
{
    return 0;
}

int stream_pause(VideoStream* stream, int on)
{
    if (!stream)
        return 0;
    stream->paused = on ? 1 : 0;
    return static_cast<int>(stream->paused);
}

void stream_start_clock(VideoStream*)
{
}

void stream_time_frame(VideoStream*, uint32_t)
{
}

void stream_summary(VideoStream* stream, PlaybackSummary* summary)
{
    if (stream && summary)
        std::memset(summary, 0, sizeof *summary);
}

void stream_recent_stats(VideoStream* stream, uint32_t, RecentStats* stats)
{
    if (stream && stats)
        std::memset(stats, 0, sizeof *stats);
}

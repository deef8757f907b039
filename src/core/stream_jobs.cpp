// Background jobs placeholder: without workers the main thread fills the ring
// itself (stream open and the frame step's top-up). The worker registration
// replaces this file.
#include "core/stream.h"

void stream_start_jobs(VideoStream*)
{
}

void stream_stop_jobs(VideoStream*)
{
}

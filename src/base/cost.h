// Playback cost meter: the processor time of the main thread split into the
// stages of a frame (video decode, audio decode and service, copy and
// conversion, present), beside the main thread's and the whole process's
// totals, over a span of frames of one stream. The playback benchmark turns
// it on; otherwise each stage pays one load and a not-taken branch.
//
// Main thread only (the stages it times all run there). The totals of the
// other threads are the process total less the main thread's.
#pragma once
#include <cstdint>

enum CostStage : int {
    COST_VIDEO = 0,   // video decoding of a frame
    COST_AUDIO = 1,   // audio decoding and the sound service inside the frame step
    COST_COPY = 2,    // lock, copy and conversion, unlock
    COST_PRESENT = 3, // showing the changed rectangles
    COST_STAGES = 4,
};

struct CostMeter {
    int on;                          // counting (between the first frame and the stop)
    int armed;                       // cost_arm was called and the first frame has not come
    const void* stream;              // the stream counted; other streams' frames are ignored
    int32_t first_frame, last_frame; // 1-based frame numbers at the start and the stop
    int32_t stop_frame;              // the frame whose step stops the count
    uint64_t stage_ns[COST_STAGES];
    uint64_t thread_ns, process_ns;  // main thread and process totals over the span
    uint64_t thread_start, process_start;
};

extern CostMeter cost_meter;

// Counts from the next frame step of the next stream up to the step of frame
// stop_frame (not included).
void cost_arm(int32_t stop_frame);

// The frame step of frame `frame` of `stream` begins: starts or stops the count.
void cost_frame(const void* stream, int32_t frame);

// Processor time of the calling thread now, or 0 while the meter is off.
uint64_t cost_begin();

// Adds the time since `start` (from cost_begin) to a stage.
void cost_end(int stage, uint64_t start);

// Runs f() and adds its processor time to a stage; returns what f returned.
template <class F>
auto cost_timed(int stage, F&& f)
{
    const uint64_t start = cost_begin();
    auto result = f();
    cost_end(stage, start);
    return result;
}

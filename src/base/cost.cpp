/*
 * Meters main-thread processor time: cost_arm clears and arms the meter, the next cost_frame binds
 * a stream and its start times, and that stream's step at or past stop_frame records the totals.
 */
#include "base/cost.h"

#include "platform/clock.h"

CostMeter cost_meter;

void cost_arm(int32_t stop_frame)
{
    cost_meter = CostMeter{};
    cost_meter.armed = 1;
    cost_meter.stop_frame = stop_frame;
}

void cost_frame(const void* stream, int32_t frame)
{
    CostMeter& m = cost_meter;
    if (m.armed) {
        m.armed = 0;
        m.on = 1;
        m.stream = stream;
        m.first_frame = frame;
        m.thread_start = plat_thread_cpu_ns();
        m.process_start = plat_process_cpu_ns();
    }
    if (!m.on || stream != m.stream || frame < m.stop_frame)
        return;
    m.on = 0;
    m.last_frame = frame;
    m.thread_ns = plat_thread_cpu_ns() - m.thread_start;
    m.process_ns = plat_process_cpu_ns() - m.process_start;
}

uint64_t cost_begin()
{
    return cost_meter.on ? plat_thread_cpu_ns() : 0;
}

void cost_end(int stage, uint64_t start)
{
    // A start of 0 means the meter was off when the stage began, so such a stage adds nothing.
    if (cost_meter.on && start)
        cost_meter.stage_ns[stage] += plat_thread_cpu_ns() - start;
}

// Costs of the calls the frame loop makes many times per frame: the clock
// (now serialised by a lock) and the service locks the main thread tries.
#include "base/timer.h"
#include "input/iothread.h"
#include "platform/thread.h"

#include <benchmark/benchmark.h>

namespace {

void BM_TimerMs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(timer_ms());
}
BENCHMARK(BM_TimerMs)->ThreadRange(1, 2);

void BM_ServiceTryLockUnlock(benchmark::State& state)
{
    IoService service{};
    service.mutex = plat_mutex_create();
    for (auto _ : state) {
        benchmark::DoNotOptimize(iot_try_lock(&service));
        iot_unlock(&service);
    }
    plat_mutex_destroy(service.mutex);
}
BENCHMARK(BM_ServiceTryLockUnlock);

} // namespace

BENCHMARK_MAIN();

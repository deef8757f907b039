#include "input/iothread.h"

#include "base/mem.h"
#include "platform/thread.h"

#include <atomic>
#include <new>

namespace {

enum : uint32_t {
    STATE_CREATED = 0,
    STATE_RUNNING = 1,
    STATE_PAUSED = 2,   // the main thread holds the worker's mutex
    STATE_QUITTING = 3,
    STATE_PAUSING = 4,  // the main thread is waiting for the worker's mutex
};

// The workers do little more than file reads and buffer copies.
constexpr size_t kWorkerStack = 12288;

PlatMutex* (*g_mutex_create)() = plat_mutex_create;

} // namespace

struct IoThread {
    // Written by the main thread only; the worker reads it before every
    // service of a pass, without holding anything, to notice a pause quickly.
    std::atomic<uint32_t> state;
    uint32_t period_ms;        // set at creation, then read-only
    PlatEvent* wake_event;     // setting it ends the thread
    PlatThread* thread;
    uint32_t thread_id;
    PlatMutex* mutex;          // held by the worker during a pass, by the main thread while paused
    IoService* services;       // guarded by mutex
    uint32_t tick;             // worker thread only, under mutex
    uint32_t service_count;    // guarded by mutex
    bool started;              // main thread only: the thread was resumed once
};

namespace {

// Runs units of work until every service answers 0. Priorities are asked
// afresh after each unit, so a ring that drains while another service works
// moves up at once.
void run_pass(IoThread* worker)
{
    worker->tick += 1;
    const uint32_t tick = worker->tick;
    for (;;) {
        IoService* order = nullptr;
        for (IoService* service = worker->services; service; service = service->next) {
            if (worker->state.load(std::memory_order_acquire) != STATE_RUNNING)
                return;
            uint32_t priority = service->priority_fn(service, tick);
            service->priority = priority;
            if (priority == 0)
                continue;
            IoService** link = &order;
            while (*link && (*link)->priority > priority)
                link = &(*link)->order_next;
            service->order_next = *link;
            *link = service;
        }
        if (!order)
            return;

        PlatMutex* mutexes[PLAT_WAIT_MAX];
        IoService* candidates[PLAT_WAIT_MAX];
        int count = 0;
        for (IoService* service = order; service && count < PLAT_WAIT_MAX; service = service->order_next) {
            candidates[count] = service;
            mutexes[count] = service->mutex;
            count += 1;
        }
        int chosen = plat_mutex_wait_any(mutexes, count, 0);
        if (chosen < 0) {
            // Every wanted service is held by the main thread: ask again, but
            // let the holder run first instead of spinning against it.
            plat_thread_yield();
            continue;
        }
        IoService* service = candidates[chosen];
        service->work_fn(service, tick);
        plat_mutex_unlock(service->mutex);
    }
}

void worker_main(void* arg)
{
    IoThread* worker = static_cast<IoThread*>(arg);
    for (;;) {
        if (plat_event_wait(worker->wake_event, worker->period_ms))
            return;
        plat_mutex_wait(worker->mutex, PLAT_WAIT_FOREVER);
        if (worker->state.load(std::memory_order_acquire) == STATE_RUNNING && worker->services)
            run_pass(worker);
        if (worker->state.load(std::memory_order_acquire) == STATE_QUITTING) {
            plat_mutex_unlock(worker->mutex);
            return;
        }
        plat_mutex_unlock(worker->mutex);
    }
}

void free_worker(IoThread* worker)
{
    plat_mutex_destroy(worker->mutex);
    plat_event_destroy(worker->wake_event);
    worker->~IoThread();
    mem_free(worker);
}

// Holds a worker outside any pass for a short change of its service list and
// returns the state to restore. Recursive, so it also works while paused.
uint32_t hold(IoThread* worker)
{
    uint32_t previous = worker->state.load(std::memory_order_relaxed);
    if (previous == STATE_RUNNING)
        worker->state.store(STATE_PAUSING, std::memory_order_release);
    plat_mutex_wait(worker->mutex, PLAT_WAIT_FOREVER);
    return previous;
}

void unhold(IoThread* worker, uint32_t previous)
{
    if (previous == STATE_RUNNING)
        worker->state.store(STATE_RUNNING, std::memory_order_release);
    plat_mutex_unlock(worker->mutex);
}

bool unlink_service(IoThread* worker, IoService* service)
{
    for (IoService** link = &worker->services; *link; link = &(*link)->next) {
        if (*link == service) {
            *link = service->next;
            service->next = nullptr;
            worker->service_count -= 1;
            return true;
        }
    }
    return false;
}

// Lets go of every hold the calling thread has on the worker's mutex.
void release_all(IoThread* worker)
{
    while (plat_mutex_unlock(worker->mutex)) {
    }
}

// Stops a worker that the calling thread holds paused.
void stop_paused(IoThread* worker)
{
    plat_event_set(worker->wake_event);
    worker->state.store(STATE_QUITTING, std::memory_order_release);
    release_all(worker);
    plat_thread_join(worker->thread);
    free_worker(worker);
}

// Undoes one iot_pause: back to the state the worker had before it.
void restore(IoThread* worker, uint32_t before)
{
    if (!worker)
        return;
    if (before == STATE_RUNNING) {
        iot_resume(worker);
        return;
    }
    worker->state.store(before, std::memory_order_release);
    plat_mutex_unlock(worker->mutex);
}

void close_service_mutex(IoService* service)
{
    if (service && service->mutex) {
        plat_mutex_destroy(service->mutex);
        service->mutex = nullptr;
    }
}

} // namespace

IoThread* iot_create(int32_t rate)
{
    if (rate == 0)
        return nullptr;
    void* block = mem_alloc(sizeof(IoThread));
    if (!block)
        return nullptr;
    IoThread* worker = new (block) IoThread{};
    uint32_t magnitude = rate < 0 ? 0u - static_cast<uint32_t>(rate) : static_cast<uint32_t>(rate);
    worker->period_ms = 1000 / magnitude;
    worker->state.store(STATE_CREATED, std::memory_order_relaxed);
    worker->tick = 1;
    worker->mutex = g_mutex_create();
    worker->wake_event = plat_event_create();
    if (worker->mutex && worker->wake_event) {
        PlatThreadPriority priority = rate < 0 ? PLAT_PRIORITY_BELOW_NORMAL : PLAT_PRIORITY_NORMAL;
        worker->thread = plat_thread_create(worker_main, worker, kWorkerStack, priority);
    }
    if (!worker->thread) {
        free_worker(worker);
        return nullptr;
    }
    worker->thread_id = plat_thread_id(worker->thread);
    return worker;
}

int iot_add_service(IoPriorityFn priority_fn, IoWorkFn work_fn, IoService* service, IoThread* worker)
{
    if (!service || !worker)
        return 0;
    service->priority_fn = priority_fn;
    service->work_fn = work_fn;
    // A service in the list without a mutex would be waited on by the worker.
    service->mutex = g_mutex_create();
    if (!service->mutex)
        return 0;
    service->order_next = nullptr;
    service->priority = 0;
    // The worker walks its list during a pass, so the list only changes while
    // the worker is held outside one.
    uint32_t previous = hold(worker);
    service->next = worker->services;
    worker->services = service;
    worker->service_count += 1;
    unhold(worker, previous);
    return 1;
}

void iot_resume(IoThread* worker)
{
    if (!worker)
        return;
    uint32_t previous = worker->state.exchange(STATE_RUNNING, std::memory_order_acq_rel);
    if (!worker->started) {
        worker->started = true;
        plat_thread_resume(worker->thread);
    }
    if (previous == STATE_PAUSED)
        plat_mutex_unlock(worker->mutex);
}

void iot_pause(IoThread* first, IoThread* second)
{
    if (first == second)
        second = nullptr;
    if (!first) {
        first = second;
        second = nullptr;
    }
    if (!first)
        return;
    first->state.store(STATE_PAUSING, std::memory_order_release);
    if (!second) {
        plat_mutex_wait(first->mutex, PLAT_WAIT_FOREVER);
        first->state.store(STATE_PAUSED, std::memory_order_release);
        return;
    }
    second->state.store(STATE_PAUSING, std::memory_order_release);
    PlatMutex* both[2] = {first->mutex, second->mutex};
    int taken = plat_mutex_wait_any(both, 2, PLAT_WAIT_FOREVER);
    plat_mutex_wait(both[taken == 0 ? 1 : 0], PLAT_WAIT_FOREVER);
    first->state.store(STATE_PAUSED, std::memory_order_release);
    second->state.store(STATE_PAUSED, std::memory_order_release);
}

int iot_try_lock(IoService* service)
{
    if (!service || !service->mutex)
        return 1;
    return plat_mutex_wait(service->mutex, 0);
}

int iot_lock(IoService* service)
{
    if (!service || !service->mutex)
        return 1;
    return plat_mutex_wait(service->mutex, PLAT_WAIT_FOREVER);
}

void iot_unlock(IoService* service)
{
    if (service && service->mutex)
        plat_mutex_unlock(service->mutex);
}

uint32_t iot_remove_services(IoThread* sound_worker, IoThread* input_worker, IoService* input_service,
                             IoService* sound_service, uint32_t flags)
{
    IoThread* input = input_service ? input_worker : nullptr;
    IoThread* sound = sound_service ? sound_worker : nullptr;
    if (sound == input)
        sound = nullptr; // one worker serving both: handled once, as the input worker

    // Unlinking while a worker is inside a pass would pull a node out from
    // under its walk, so both are held outside their passes first.
    uint32_t input_before = input ? input->state.load(std::memory_order_relaxed) : 0;
    uint32_t sound_before = sound ? sound->state.load(std::memory_order_relaxed) : 0;
    iot_pause(input, sound);
    if (input) {
        unlink_service(input, input_service);
        if (sound_service && input == sound_worker)
            unlink_service(input, sound_service);
    }
    if (sound)
        unlink_service(sound, sound_service);

    uint32_t mask = 0;
    const bool stop_empty = (flags & 1) != 0;
    if (input && stop_empty && input->service_count == 0) {
        stop_paused(input);
        mask |= input == sound_worker ? 3u : 1u;
        input = nullptr;
    }
    if (sound && stop_empty && sound->service_count == 0) {
        stop_paused(sound);
        mask |= 2;
        sound = nullptr;
    }
    // A worker that stays goes back to the state it had: running, paused by
    // the caller, or still waiting for its first resume.
    restore(input, input_before);
    restore(sound, sound_before);
    close_service_mutex(input_service);
    close_service_mutex(sound_service);
    return mask;
}

void iot_stop(IoThread* worker)
{
    if (!worker)
        return;
    plat_event_set(worker->wake_event);
    uint32_t previous = worker->state.exchange(STATE_QUITTING, std::memory_order_acq_rel);
    if (previous == STATE_PAUSED)
        release_all(worker);
    plat_thread_join(worker->thread); // starts a thread that was never resumed
    free_worker(worker);
}

void iot_set_mutex_create(PlatMutex* (*create)())
{
    g_mutex_create = create ? create : plat_mutex_create;
}

uint32_t iot_period_ms(const IoThread* worker)
{
    return worker ? worker->period_ms : 0;
}

uint32_t iot_service_count(const IoThread* worker)
{
    return worker ? worker->service_count : 0;
}

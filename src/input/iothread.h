// Background worker threads. A worker wakes on a fixed period, asks each
// registered service how urgently it wants to run, and runs the most urgent
// one whose mutex is free, again and again until no service wants to run.
// The main thread takes a service's mutex whenever it touches data that the
// service also touches, and can pause, resume or stop a worker.
#pragma once
#include <cstdint>

struct PlatMutex;
struct IoService;

// Urgency of a service at a pass tick; 0 = nothing to do. Called on the worker.
typedef uint32_t (*IoPriorityFn)(IoService* service, uint32_t tick);
// One unit of work, called on the worker while it holds the service's mutex.
typedef void (*IoWorkFn)(IoService* service, uint32_t tick);

// A service, embedded in the object it serves (the input one inside
// FileInput, the sound one inside VideoStream).
struct IoService {
    IoService* next;          // next service of the same worker (worker's list)
    PlatMutex* mutex;         // this service's own recursive mutex
    IoService* order_next;    // link in the per-pass priority order (worker only)
    uint32_t priority;        // value of the last priority_fn call (worker only)
    IoPriorityFn priority_fn;
    IoWorkFn work_fn;
    void* owner;              // the object the service serves, for the callbacks
    uint32_t last_tick;       // tick of the service's last work (worker only)
};

struct IoThread;

// Creates a suspended worker with period 1000 / |rate| ms; a negative rate
// runs it below normal priority. Null on failure.
IoThread* iot_create(int32_t rate);
// Registers a service: stores the callbacks, creates its own mutex and puts it
// at the front of the worker's list. Main thread, worker paused or between passes.
// 0 when the mutex cannot be created: the service is left out (its mutex
// null), and its owner does the work on its own thread, unlocked.
int iot_add_service(IoPriorityFn priority_fn, IoWorkFn work_fn, IoService* service, IoThread* worker);
// Starts a created worker, or lets a paused one run again.
void iot_resume(IoThread* worker);
// Waits until neither worker (either may be null) is inside a pass and holds
// them there; iot_resume releases each.
void iot_pause(IoThread* first, IoThread* second);
// 1 when the service's mutex was taken without waiting (or there is no service
// or mutex), else 0. Recursive for the owner.
int iot_try_lock(IoService* service);
void iot_unlock(IoService* service);
// Takes the service's mutex, waiting without time-out (1 when taken or absent).
int iot_lock(IoService* service);
// Unlinks the services from their workers (any pointer may be null). With flag
// bit 0, a worker left without services is stopped and freed. Returns a mask:
// bit 0 = the input worker was destroyed, bit 1 = the sound worker was.
uint32_t iot_remove_services(IoThread* sound_worker, IoThread* input_worker, IoService* input_service,
                             IoService* sound_service, uint32_t flags);
// Ends the worker's thread and frees it.
void iot_stop(IoThread* worker);
// Replaces the creation of the workers' and services' mutexes (null restores
// plat_mutex_create), so that tests can make it fail. Main thread, while no
// worker or service is being created.
void iot_set_mutex_create(PlatMutex* (*create)());
// The worker's period and service count, for tests and statistics.
uint32_t iot_period_ms(const IoThread* worker);
uint32_t iot_service_count(const IoThread* worker);

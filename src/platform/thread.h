// Threads and the synchronisation objects the background workers need.
//
// Mutexes are owned and recursive: the thread that holds one may take it
// again, and must release it once per acquisition; only the owner may release
// it. Events reset themselves when a wait consumes them. Every wait with a
// time-out takes milliseconds; a time-out of 0 only tries, and
// PLAT_WAIT_FOREVER never gives up. Waits measure time with the real
// monotonic clock, not with the replaceable clock hooks, so a test's fake
// clock cannot make a worker spin or sleep forever.
//
// Any thread may call any function here; the objects themselves are not
// reference counted, so destroying one that another thread still uses is the
// caller's fault.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatThread;
struct PlatMutex;
struct PlatEvent;

enum : uint32_t {
    PLAT_WAIT_FOREVER = 0xFFFFFFFFu,
};

enum PlatThreadPriority : int {
    PLAT_PRIORITY_NORMAL = 0,
    PLAT_PRIORITY_BELOW_NORMAL = -1,
};

typedef void (*PlatThreadFn)(void* arg);

// Creates a thread that runs fn(arg) once plat_thread_resume is called. The
// stack is at least stack_size bytes (the platform may round it up to what
// its runtime needs). A priority the system refuses is not an error: the
// thread then runs at normal priority. Null on failure.
PlatThread* plat_thread_create(PlatThreadFn fn, void* arg, size_t stack_size, PlatThreadPriority priority);
// Lets a created thread start; later calls do nothing.
void plat_thread_resume(PlatThread* thread);
// Waits until the thread's function has returned (resuming it first if it
// never started) and frees the record.
void plat_thread_join(PlatThread* thread);
// A small number unique to the thread for the life of the process.
uint32_t plat_thread_id(const PlatThread* thread);
// The priority the calling thread runs at, as far as the platform can tell.
PlatThreadPriority plat_thread_current_priority();
// Offers the rest of the calling thread's time slice to others. Unlike
// plat_sleep(0) it never goes through the clock hooks, so worker threads may
// call it while a test drives a fake clock.
void plat_thread_yield();
// The processors the system lets this process run on, at least 1.
int plat_processor_count();

// Creates an unowned mutex; null on failure.
PlatMutex* plat_mutex_create();
// The mutex must not be held by anyone.
void plat_mutex_destroy(PlatMutex* mutex);
// Takes the mutex, waiting at most timeout_ms. 1 when the calling thread now
// holds it, 0 on time-out.
int plat_mutex_wait(PlatMutex* mutex, uint32_t timeout_ms);
// Takes whichever of count mutexes (1 to PLAT_WAIT_MAX) is free first,
// preferring the lowest index when several are free. Returns its index, or
// -1 on time-out.
int plat_mutex_wait_any(PlatMutex* const* mutexes, int count, uint32_t timeout_ms);
// Releases one acquisition. Returns 0 (and changes nothing) when the calling
// thread does not hold the mutex.
int plat_mutex_unlock(PlatMutex* mutex);

enum : int {
    PLAT_WAIT_MAX = 16,
};

// Creates an auto-reset event, initially clear; null on failure.
PlatEvent* plat_event_create();
void plat_event_destroy(PlatEvent* event);
// Signals the event: one waiter (present or future) consumes it.
void plat_event_set(PlatEvent* event);
// 1 when the event was signalled (and is now clear again), 0 on time-out.
int plat_event_wait(PlatEvent* event, uint32_t timeout_ms);

/*
 * Wraps POSIX threads with a suspended start, recursive mutexes that can be waited on as a group,
 * and auto-reset events. A new thread blocks in its start routine until plat_thread_resume sets
 * its flag. plat_thread_join resumes the thread itself before joining and then frees it. A mutex's
 * ownership is a thread id plus a depth: the wait functions take it and plat_mutex_unlock releases
 * it. Every full release, resume or event set notifies all waiters on the shared condition
 * variable, and each waiter rechecks its own predicate under g_lock.
 */
#include "platform/thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// All mutex and event state lives behind one lock and one condition variable.
// The workers own a handful of objects and wake a few times per second, so a
// shared wait queue costs nothing measurable and makes "wait for whichever of
// these is free first" a plain scan under one lock.
namespace {

std::mutex g_lock;
std::condition_variable g_changed;
// Starts at 1 so that 0, which plat_thread_id returns for a null thread, is never a real id.
// Relaxed ordering is enough because only uniqueness matters.
std::atomic<uint32_t> g_next_thread_id{1};

// Sanitizer runtimes and the C library need far more than the few KB the
// workers themselves use; below this the thread would not start at all.
constexpr size_t kMinStack = 512 * 1024;

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(uint32_t timeout_ms)
{
    return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// Waits on g_changed until ready() holds or the time-out passes; g_lock held.
template <typename Ready>
bool wait_until_ready(std::unique_lock<std::mutex>& held, uint32_t timeout_ms, Ready ready)
{
    // A ready object wins even with a zero time-out, so a time-out of 0 acts as a poll.
    if (ready())
        return true;
    if (timeout_ms == 0)
        return false;
    if (timeout_ms == PLAT_WAIT_FOREVER) {
        g_changed.wait(held, ready);
        return true;
    }
    // wait_until returns the predicate's last value, so an object that becomes free right at the
    // deadline still counts as success.
    return g_changed.wait_until(held, deadline_after(timeout_ms), ready);
}

pid_t current_tid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

} // namespace

struct PlatThread {
    pthread_t handle;
    PlatThreadFn fn;
    void* arg;
    PlatThreadPriority priority;
    uint32_t id;
    bool resumed; // guarded by g_lock
};

// Recursive: the owning thread may take it again, and it is free again only when depth falls back
// to zero.
struct PlatMutex {
    std::thread::id owner; // guarded by g_lock; default id = unowned
    uint32_t depth;        // guarded by g_lock
};

struct PlatEvent {
    bool signalled; // guarded by g_lock
};

namespace {

void* thread_start(void* raw)
{
    PlatThread* thread = static_cast<PlatThread*>(raw);
    {
        std::unique_lock<std::mutex> held(g_lock);
        // Blocks until plat_thread_resume, so the creator can finish its own setup before fn runs.
        // The lock is released before fn is called.
        g_changed.wait(held, [thread] { return thread->resumed; });
    }
    if (thread->priority == PLAT_PRIORITY_BELOW_NORMAL) {
        // On Linux a nice value applies to the single thread named by its id.
        pid_t tid = current_tid();
        // getpriority can legitimately return -1, so errno is cleared first and checked instead of
        // the result.
        errno = 0;
        int nice_value = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0)
            setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value + 2);
    }
    thread->fn(thread->arg);
    return nullptr;
}

bool mutex_free_for(const PlatMutex* mutex, std::thread::id self)
{
    return mutex->depth == 0 || mutex->owner == self;
}

void mutex_take(PlatMutex* mutex, std::thread::id self)
{
    mutex->owner = self;
    mutex->depth += 1;
}

} // namespace

PlatThread* plat_thread_create(PlatThreadFn fn, void* arg, size_t stack_size, PlatThreadPriority priority)
{
    if (!fn)
        return nullptr;
    PlatThread* thread = new (std::nothrow) PlatThread{};
    if (!thread)
        return nullptr;
    thread->fn = fn;
    thread->arg = arg;
    thread->priority = priority;
    thread->id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
    thread->resumed = false;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        // The thread object is freed on each failure path, so the caller gets nullptr and owns
        // nothing.
        delete thread;
        return nullptr;
    }
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Raised to kMinStack and rounded up to whole pages. With 4 KB pages, 100000 becomes 524288
    // and 600000 becomes 602112.
    size_t stack = stack_size < kMinStack ? kMinStack : stack_size;
    stack = (stack + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, stack);
    int rc = pthread_create(&thread->handle, &attr, thread_start, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void plat_thread_resume(PlatThread* thread)
{
    if (!thread)
        return;
    {
        std::lock_guard<std::mutex> held(g_lock);
        thread->resumed = true;
    }
    g_changed.notify_all();
}

void plat_thread_join(PlatThread* thread)
{
    if (!thread)
        return;
    // A thread that was never resumed would wait in thread_start forever, so join resumes it
    // first.
    plat_thread_resume(thread);
    pthread_join(thread->handle, nullptr);
    delete thread;
}

uint32_t plat_thread_id(const PlatThread* thread)
{
    return thread ? thread->id : 0;
}

PlatThreadPriority plat_thread_current_priority()
{
    errno = 0;
    // The main thread's id equals the process id, so this compares the caller's nice value with
    // the main thread's. A higher value means lower priority, and any error reports normal.
    int own = getpriority(PRIO_PROCESS, static_cast<id_t>(current_tid()));
    int own_errno = errno;
    errno = 0;
    int process = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (own_errno != 0 || errno != 0)
        return PLAT_PRIORITY_NORMAL;
    return own > process ? PLAT_PRIORITY_BELOW_NORMAL : PLAT_PRIORITY_NORMAL;
}

void plat_thread_yield()
{
    sched_yield();
}

int plat_processor_count()
{
    cpu_set_t set;
    // Counts the CPUs this process may run on. It falls back to the online count and never returns
    // less than 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

PlatMutex* plat_mutex_create()
{
    return new (std::nothrow) PlatMutex{};
}

void plat_mutex_destroy(PlatMutex* mutex)
{
    delete mutex;
}

int plat_mutex_wait(PlatMutex* mutex, uint32_t timeout_ms)
{
    // Translates the index result: index 0 means the mutex was taken, while a time-out or a null
    // mutex gives 0.
    return plat_mutex_wait_any(&mutex, 1, timeout_ms) == 0 ? 1 : 0;
}

int plat_mutex_wait_any(PlatMutex* const* mutexes, int count, uint32_t timeout_ms)
{
    if (!mutexes || count < 1 || count > PLAT_WAIT_MAX)
        return -1;
    std::thread::id self = std::this_thread::get_id();
    int chosen = -1;
    std::unique_lock<std::mutex> held(g_lock);
    // Scans in order, so when several mutexes are free the lowest index wins. The chosen one is
    // taken while g_lock is still held, so no other waiter can claim it in between.
    wait_until_ready(held, timeout_ms, [&] {
        for (int i = 0; i < count; ++i) {
            if (mutex_free_for(mutexes[i], self)) {
                chosen = i;
                return true;
            }
        }
        return false;
    });
    // chosen stays -1 on a time-out, the same value returned for bad arguments.
    if (chosen >= 0)
        mutex_take(mutexes[chosen], self);
    return chosen;
}

int plat_mutex_unlock(PlatMutex* mutex)
{
    if (!mutex)
        return 0;
    {
        std::lock_guard<std::mutex> held(g_lock);
        // Only the owner can release the mutex; other callers and already-free mutexes get 0.
        if (mutex->depth == 0 || mutex->owner != std::this_thread::get_id())
            return 0;
        mutex->depth -= 1;
        // A nested release leaves the mutex owned and wakes no one.
        if (mutex->depth != 0)
            return 1;
        mutex->owner = std::thread::id();
    }
    g_changed.notify_all();
    return 1;
}

PlatEvent* plat_event_create()
{
    return new (std::nothrow) PlatEvent{};
}

void plat_event_destroy(PlatEvent* event)
{
    delete event;
}

void plat_event_set(PlatEvent* event)
{
    if (!event)
        return;
    {
        std::lock_guard<std::mutex> held(g_lock);
        event->signalled = true;
    }
    g_changed.notify_all();
}

int plat_event_wait(PlatEvent* event, uint32_t timeout_ms)
{
    if (!event)
        return 0;
    std::unique_lock<std::mutex> held(g_lock);
    if (!wait_until_ready(held, timeout_ms, [event] { return event->signalled; }))
        return 0;
    // Auto-reset: the first waiter to see the flag clears it under g_lock, so one set releases one
    // wait.
    event->signalled = false;
    return 1;
}

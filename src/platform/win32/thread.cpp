#include "platform/thread.h"

#include <windows.h>

#include <atomic>
#include <new>

// Win32 mutexes are owned and recursive and events can reset themselves, so
// every object here is the kernel object itself; waits on several mutexes are
// WaitForMultipleObjects, which also reports the lowest free index.

struct PlatThread {
    HANDLE handle;
    PlatThreadFn fn;
    void* arg;
    uint32_t id;
    std::atomic<bool> resumed;
};

struct PlatMutex {
    HANDLE handle;
};

struct PlatEvent {
    HANDLE handle;
};

namespace {

std::atomic<uint32_t> g_next_thread_id{1};

DWORD WINAPI thread_start(LPVOID raw)
{
    PlatThread* thread = static_cast<PlatThread*>(raw);
    thread->fn(thread->arg);
    return 0;
}

// A signalled object, or one whose owner ended without releasing it (the
// wait then owns it, as if it had been released).
int wait_result_index(DWORD result, int count)
{
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + static_cast<DWORD>(count))
        return static_cast<int>(result - WAIT_OBJECT_0);
    if (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + static_cast<DWORD>(count))
        return static_cast<int>(result - WAIT_ABANDONED_0);
    return -1;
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
    thread->id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
    // Created suspended so the caller can finish its bookkeeping (and the
    // priority is set) before the first instruction runs.
    DWORD system_id;
    thread->handle = CreateThread(nullptr, stack_size, thread_start, thread,
                                  CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &system_id);
    if (!thread->handle) {
        delete thread;
        return nullptr;
    }
    if (priority == PLAT_PRIORITY_BELOW_NORMAL)
        SetThreadPriority(thread->handle, THREAD_PRIORITY_BELOW_NORMAL);
    return thread;
}

void plat_thread_resume(PlatThread* thread)
{
    if (thread && !thread->resumed.exchange(true))
        ResumeThread(thread->handle);
}

void plat_thread_join(PlatThread* thread)
{
    if (!thread)
        return;
    plat_thread_resume(thread);
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

uint32_t plat_thread_id(const PlatThread* thread)
{
    return thread ? thread->id : 0;
}

PlatThreadPriority plat_thread_current_priority()
{
    int p = GetThreadPriority(GetCurrentThread());
    return p != THREAD_PRIORITY_ERROR_RETURN && p < THREAD_PRIORITY_NORMAL ? PLAT_PRIORITY_BELOW_NORMAL
                                                                            : PLAT_PRIORITY_NORMAL;
}

void plat_thread_yield()
{
    SwitchToThread();
}

int plat_processor_count()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

PlatMutex* plat_mutex_create()
{
    HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
    if (!h)
        return nullptr;
    PlatMutex* mutex = new (std::nothrow) PlatMutex{h};
    if (!mutex)
        CloseHandle(h);
    return mutex;
}

void plat_mutex_destroy(PlatMutex* mutex)
{
    if (!mutex)
        return;
    CloseHandle(mutex->handle);
    delete mutex;
}

int plat_mutex_wait(PlatMutex* mutex, uint32_t timeout_ms)
{
    return plat_mutex_wait_any(&mutex, 1, timeout_ms) == 0 ? 1 : 0;
}

int plat_mutex_wait_any(PlatMutex* const* mutexes, int count, uint32_t timeout_ms)
{
    if (!mutexes || count < 1 || count > PLAT_WAIT_MAX)
        return -1;
    HANDLE handles[PLAT_WAIT_MAX];
    for (int i = 0; i < count; ++i)
        handles[i] = mutexes[i]->handle;
    return wait_result_index(WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, timeout_ms), count);
}

int plat_mutex_unlock(PlatMutex* mutex)
{
    // Fails (and changes nothing) when the calling thread is not the owner.
    return mutex && ReleaseMutex(mutex->handle) ? 1 : 0;
}

PlatEvent* plat_event_create()
{
    HANDLE h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!h)
        return nullptr;
    PlatEvent* event = new (std::nothrow) PlatEvent{h};
    if (!event)
        CloseHandle(h);
    return event;
}

void plat_event_destroy(PlatEvent* event)
{
    if (!event)
        return;
    CloseHandle(event->handle);
    delete event;
}

void plat_event_set(PlatEvent* event)
{
    if (event)
        SetEvent(event->handle);
}

int plat_event_wait(PlatEvent* event, uint32_t timeout_ms)
{
    return event && WaitForSingleObject(event->handle, timeout_ms) == WAIT_OBJECT_0 ? 1 : 0;
}

#include "platform/tsc.h"

#include <windows.h>

#include <x86intrin.h>

namespace {

int g_answer;

// Set while the main thread runs its one guarded read.
volatile DWORD g_probing_thread;
volatile LONG g_faulted;

// The system may make the counter instruction a privileged one. A vectored
// handler sees the fault before any frame-based handler: when it is our
// probe's RDTSC (0F 31) on the probing thread, note the fault and step over
// the two bytes; anything else goes on to the usual handlers.
LONG WINAPI on_fault(EXCEPTION_POINTERS* info)
{
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if ((code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ILLEGAL_INSTRUCTION) ||
        GetCurrentThreadId() != g_probing_thread)
        return EXCEPTION_CONTINUE_SEARCH;
    const unsigned char* at = static_cast<const unsigned char*>(info->ExceptionRecord->ExceptionAddress);
    if (at[0] != 0x0F || at[1] != 0x31)
        return EXCEPTION_CONTINUE_SEARCH;
    g_faulted = 1;
#if defined(_M_X64) || defined(__x86_64__)
    info->ContextRecord->Rip += 2;
#else
    info->ContextRecord->Eip += 2;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

__attribute__((noinline)) void read_once()
{
    unsigned lo, hi;
    __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
}

int probe()
{
    void* handler = AddVectoredExceptionHandler(1, on_fault);
    if (!handler)
        return -1;
    g_faulted = 0;
    g_probing_thread = GetCurrentThreadId();
    read_once();
    g_probing_thread = 0;
    RemoveVectoredExceptionHandler(handler);
    return g_faulted ? -1 : 1;
}

} // namespace

int cpu_probe_rdtsc()
{
    if (g_answer == 0)
        g_answer = probe();
    return g_answer;
}

uint64_t tsc_read()
{
    if (g_answer == 1)
        return __rdtsc();
    return 0;
}

void tsc_force(int answer)
{
    g_answer = answer;
}

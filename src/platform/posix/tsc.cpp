/*
 * Reads the x86 time-stamp counter only after checking once that reading it does not trap.
 * g_answer caches the result: 0 means not yet probed, 1 usable, -1 not usable. tsc_read returns 0
 * unless the answer is 1, and tsc_force overrides the answer.
 */
#include "platform/tsc.h"

#if defined(__x86_64__) || defined(__i386__)
#include <csetjmp>
#include <csignal>
#include <x86intrin.h>
#endif

namespace {

int g_answer;

#if defined(__x86_64__) || defined(__i386__)
sigjmp_buf g_guard;

void on_fault(int)
{
    siglongjmp(g_guard, 1);
}

int probe()
{
    // A kernel can make the counter instruction trap (PR_TSC_SIGSEGV); catch
    // that instead of dying, and remember the answer.
    struct sigaction guard = {}, old_segv = {}, old_ill = {};
    guard.sa_handler = on_fault;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGSEGV, &guard, &old_segv);
    sigaction(SIGILL, &guard, &old_ill);
    volatile int answer = -1;
    // The nonzero savemask restores the signal mask on the jump out of the handler. answer is
    // volatile so its value survives that jump.
    if (sigsetjmp(g_guard, 1) == 0) {
        volatile uint64_t t = __rdtsc();
        (void)t;
        answer = 1;
    }
    sigaction(SIGSEGV, &old_segv, nullptr);
    sigaction(SIGILL, &old_ill, nullptr);
    return answer;
}
#else
int probe()
{
    return -1;
}
#endif

} // namespace

int cpu_probe_rdtsc()
{
    if (g_answer == 0)
        g_answer = probe();
    return g_answer;
}

uint64_t tsc_read()
{
#if defined(__x86_64__) || defined(__i386__)
    if (g_answer == 1)
        return __rdtsc();
#endif
    return 0;
}

void tsc_force(int answer)
{
    g_answer = answer;
}

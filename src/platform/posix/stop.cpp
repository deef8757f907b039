#include "platform/stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic<void (*)()> g_cleanup{nullptr};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void on_signal(int sig)
{
    const int saved = errno;
    if (void (*cleanup)() = g_cleanup.exchange(nullptr))
        cleanup();
    errno = saved;
    // End as the signal would have: the shell sees the usual status.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

} // namespace

void plat_on_stop(void (*cleanup)())
{
    g_cleanup = cleanup;
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals)
        sigaddset(&sa.sa_mask, sig);
    for (int sig : kStopSignals) {
        struct sigaction old{};
        // A signal the parent chose to ignore (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN && sig != SIGPIPE)
            continue;
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

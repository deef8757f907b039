#include "platform/stop.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<void (*)()> g_cleanup{nullptr};
std::atomic<bool> g_stopping{false};

// Runs on a thread the system starts for the event, while the program's
// own threads go on.
BOOL WINAPI on_console_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // A second event while the first cleans up waits for its end instead of
    // letting the system end the process half way.
    if (g_stopping.exchange(true))
        Sleep(INFINITE);
    if (void (*cleanup)() = g_cleanup.load()) {
        cleanup();
        // A file the main thread still has open cannot be removed (the
        // runtime opens without delete sharing); closing every stream lets
        // the second pass remove it and then its folder.
        _fcloseall();
        cleanup();
    }
    // With the status the system's own handler ends the process with. Not
    // through ExitProcess: the threads it stops may hold the runtime's locks
    // that its library shutdown then waits for, and nothing is left to save.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

void plat_on_stop(void (*cleanup)())
{
    g_cleanup = cleanup;
    static bool installed = false;
    if (!installed)
        installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
    // A process started with Ctrl-C ignored (in a group of its own, in the
    // background) keeps ignoring it: the system then calls no handler for it.
    // Writes have no size limit to fail against here.
}

#include "platform/dialog.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

bool headless_driver(const char* name)
{
    return name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
}

#ifdef __linux__
// SDL shows an X11 message box from a child process of its own while the
// player waits for it. A stop request ends the player, and the box must go
// with it even when the request reached the player alone: a child forked
// while a box is being shown asks the kernel to end it with its parent.
std::atomic<pid_t> box_parent{0};

void end_with_parent()
{
    const pid_t parent = box_parent.load();
    if (parent == 0)
        return;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) // the parent ended before the request took hold
        _exit(1);
}

struct BoxChildGuard {
    BoxChildGuard()
    {
        static const int registered = pthread_atfork(nullptr, nullptr, end_with_parent);
        (void)registered;
        box_parent.store(getpid());
    }
    ~BoxChildGuard() { box_parent.store(0); }
};
#else
struct BoxChildGuard {};
#endif

} // namespace

int plat_display_present()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return !headless_driver(SDL_GetCurrentVideoDriver());
    // Before the window exists, judge by what SDL would pick.
    if (headless_driver(std::getenv("SDL_VIDEODRIVER")))
        return 0;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && x[0]) || (wayland && wayland[0]);
}

PlatBoxAnswer plat_message_box(const char* caption, const char* text, PlatBoxKind kind)
{
    if (!plat_display_present())
        return PLAT_BOX_NOT_SHOWN;
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_BOX_OK, "OK"}};
    // No is the default: Enter alone never commits the user to anything.
    const SDL_MessageBoxButtonData yes_no[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_BOX_NO, "No"},
        {0, PLAT_BOX_YES, "Yes"}};
    SDL_MessageBoxData box{};
    box.flags = kind == PLAT_BOX_ERROR ? SDL_MESSAGEBOX_ERROR
                : kind == PLAT_BOX_QUESTION ? SDL_MESSAGEBOX_WARNING
                                            : SDL_MESSAGEBOX_INFORMATION;
    box.title = caption;
    box.message = text;
    if (kind == PLAT_BOX_QUESTION) {
        box.numbuttons = 2;
        box.buttons = yes_no;
    } else {
        box.numbuttons = 1;
        box.buttons = ok;
    }
    int pressed = -1;
    BoxChildGuard guard;
    if (SDL_ShowMessageBox(&box, &pressed) != 0)
        return PLAT_BOX_NOT_SHOWN;
    if (kind == PLAT_BOX_QUESTION)
        return pressed == PLAT_BOX_YES ? PLAT_BOX_YES : PLAT_BOX_NO;
    return PLAT_BOX_OK;
}

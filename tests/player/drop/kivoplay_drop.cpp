// kivoplay with a file dropped on its window: no tool can drag a file onto a
// window under Xvfb, so a thread hands the windowing layer the event a drop
// brings (SDL_DROPFILE, the name in SDL's memory, the window's id), as the
// desktop would, once the player's window has been up for a second.
// KIVO_TEST_DROP names the file; without it this is the plain player.
#define main kivoplay_main
#include "player/app/kivoplay.cpp"
#undef main

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The id of the player's shown window, 0 while there is none.
uint32_t shown_window()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    for (uint32_t id = 1; id < 16; ++id)
        if (SDL_Window* w = SDL_GetWindowFromID(id))
            if (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)
                return id;
    return 0;
}

void drop_later(const char* path)
{
    uint32_t id = 0;
    for (int i = 0; i < 400 && !id; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        id = shown_window();
    }
    if (!id)
        return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path);
    e.drop.windowID = id;
    SDL_PushEvent(&e);
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* path = std::getenv("KIVO_TEST_DROP"))
        std::thread(drop_later, path).detach();
    return kivoplay_main(argc, argv);
}

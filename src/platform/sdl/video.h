// Shared by the SDL implementations of the platform layer (window, display,
// events): the video subsystem's start-up and the SDL window behind a
// PlatWindow. Nothing outside src/platform/sdl/ includes this.
#pragma once
#include <SDL.h>

struct PlatWindow;

// Starts SDL's video subsystem (counted: each successful call needs one
// sdl_video_release), with the hints every Kivo window relies on set first.
// 1 on success.
int sdl_video_acquire();
void sdl_video_release();

// The SDL window of a PlatWindow; null for null.
SDL_Window* sdl_window_of(const PlatWindow* window);

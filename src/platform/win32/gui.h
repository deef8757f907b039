// Shared by the Win32 implementations of the window, the event pump, painting
// and the display layer. Nothing outside src/platform/win32/ includes this.
#pragma once
#include <windows.h>

struct PlatWindow;

// The window procedure of class "KivoWin" (events.cpp): turns what the
// system sends into the event pump's messages.
LRESULT CALLBACK win32_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The native handle of a PlatWindow; null for null.
HWND win32_hwnd_of(const PlatWindow* window);
// The PlatWindow of a handle made by plat_window_create; null otherwise.
PlatWindow* win32_window_of(HWND hwnd);
// The cursor shown over the client area (the blank one, or null for the
// arrow).
HCURSOR win32_window_cursor(const PlatWindow* window);

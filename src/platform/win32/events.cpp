// The event pump on Win32: the window procedure queues what the player
// needs as PlatMessages, and plat_message_poll dispatches whatever the
// thread's message queue holds until one is queued. Boxes and system menus
// run their own message loops; what arrives meanwhile waits in the queue.
#include "platform/events.h"

#include "platform/win32/gui.h"
#include "platform/window.h"

#include <cstring>

namespace {

// A burst larger than this (key auto-repeat while a box is open) loses the
// newest messages: the player needs none of them twice.
constexpr int kQueued = 64;
PlatMessage g_queue[kQueued];
int g_head = 0, g_count = 0;

void push(PlatMessageKind kind, PlatWindow* window, uint32_t character = 0, int32_t x = 0, int32_t y = 0)
{
    if (g_count == kQueued)
        return;
    PlatMessage& m = g_queue[(g_head + g_count++) % kQueued];
    std::memset(&m, 0, sizeof m);
    m.kind = kind;
    m.window = window;
    m.character = character;
    m.x = x;
    m.y = y;
}

bool modified()
{
    return (GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000);
}

} // namespace

LRESULT CALLBACK win32_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    PlatWindow* w = win32_window_of(hwnd);
    if (!w)
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    switch (msg) {
    case WM_CHAR:
        // Control combinations type control codes; the player's keys are
        // plain ones (Enter and Esc arrive as 13 and 27 here already).
        if (wparam != 0 && wparam < 256 && !modified())
            push(PLAT_MSG_CHAR, w, static_cast<uint32_t>(wparam));
        return 0;
    case WM_KEYDOWN:
        // The keypad's "." without Num Lock is a Delete key that types
        // nothing; the extended-key bit tells the real Delete key apart.
        if (wparam == VK_DELETE && !(lparam & (1 << 24)) && !modified())
            push(PLAT_MSG_CHAR, w, '.');
        if (!modified()) {
            uint32_t key = PLAT_KEY_NONE;
            switch (wparam) {
            case VK_LEFT: key = PLAT_KEY_LEFT; break;
            case VK_RIGHT: key = PLAT_KEY_RIGHT; break;
            case VK_UP: key = PLAT_KEY_UP; break;
            case VK_DOWN: key = PLAT_KEY_DOWN; break;
            case VK_PRIOR: key = PLAT_KEY_PAGE_UP; break;
            case VK_NEXT: key = PLAT_KEY_PAGE_DOWN; break;
            case VK_HOME: key = PLAT_KEY_HOME; break;
            case VK_SUBTRACT: key = PLAT_KEY_PAD_MINUS; break;
            case VK_ADD: key = PLAT_KEY_PAD_PLUS; break;
            default: break;
            }
            if (key != PLAT_KEY_NONE) {
                push(PLAT_MSG_KEY, w);
                g_queue[(g_head + g_count - 1) % kQueued].key = key;
            }
        }
        break;
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
            push(PLAT_MSG_RESIZED, w, 0, LOWORD(lparam), HIWORD(lparam));
        break;
    case WM_LBUTTONDBLCLK:
        push(PLAT_MSG_DOUBLE_CLICK, w, 0, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
        break;
    case WM_SETFOCUS:
        push(PLAT_MSG_FOCUS_GAINED, w);
        break;
    case WM_KILLFOCUS:
        push(PLAT_MSG_FOCUS_LOST, w);
        break;
    case WM_PAINT: {
        // Validated here, drawn by the player when it takes the message.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        push(PLAT_MSG_PAINT, w);
        return 0;
    }
    case WM_ERASEBKGND:
        // The player clears to black on PAINT; a brush in between flickers.
        return 1;
    case WM_LBUTTONUP:
        push(PLAT_MSG_BUTTON_UP, w, 0, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
        break;
    case WM_CLOSE:
        // The window stays: the player hides it and destroys it when done.
        push(PLAT_MSG_CLOSE, w);
        return 0;
    case WM_MOVE: {
        // WM_MOVE gives the client origin; the message carries the window's.
        RECT r;
        GetWindowRect(hwnd, &r);
        push(PLAT_MSG_MOVED, w, 0, r.left, r.top);
        break;
    }
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT) {
            HCURSOR blank = win32_window_cursor(w);
            SetCursor(blank ? blank : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512))); // IDC_ARROW
            return TRUE;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wparam, lparam);
}

int plat_message_poll(PlatMessage* out)
{
    while (g_count == 0) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            return 0;
        // Nothing posts WM_QUIT to the player's thread: windows are closed
        // through PLAT_MSG_CLOSE and destroyed by the player.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    *out = g_queue[g_head];
    g_head = (g_head + 1) % kQueued;
    g_count--;
    return 1;
}

// The player's window on Win32: one window class for every Kivo window, its
// procedure in events.cpp; the PlatWindow sits in the window's user data.
#include "platform/window.h"

#include "platform/win32/gui.h"

#include <cstdlib>

struct PlatWindow {
    HWND hwnd;
    uint32_t id;
    HCURSOR blank_cursor; // with PLAT_WINDOW_BLANK_CURSOR, owned
    int full_screen;      // the style and rectangle below are the window's own
    LONG saved_style;
    RECT saved_rect;
};

namespace {

const char kClassName[] = "KivoWin";
constexpr int kIconId = 101; // in the player's resources
uint32_t g_next_id = 1;

// Registered at the first window; a class lives until the process ends.
bool register_class(HINSTANCE instance)
{
    static bool registered = false;
    if (registered)
        return true;
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS; // a double click toggles full screen
    wc.lpfnWndProc = win32_window_proc;
    wc.hInstance = instance;
    // Null where the executable carries no icon (the test programs).
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconId));
    // No class cursor: WM_SETCURSOR picks the arrow or the window's blank
    // one, so windows with and without a hidden pointer share the class.
    wc.lpszClassName = kClassName;
    registered = RegisterClassA(&wc) != 0;
    return registered;
}

// An AND mask of ones keeps the screen, an XOR mask of zeros adds nothing.
HCURSOR make_blank_cursor(HINSTANCE instance)
{
    static BYTE and_mask[32 * 32 / 8], xor_mask[32 * 32 / 8];
    for (BYTE& b : and_mask)
        b = 0xFF;
    return CreateCursor(instance, 0, 0, 32, 32, and_mask, xor_mask);
}

DWORD window_style(PlatWindowStyle style)
{
    DWORD ws = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    if (style == PLAT_WINDOW_NORMAL)
        ws |= WS_CAPTION;
    return ws;
}

DWORD window_ex_style(PlatWindowStyle style, uint32_t flags)
{
    // The dialog frame is the thin border without a sizing edge: the player
    // sizes the window to the picture itself.
    DWORD ex = style != PLAT_WINDOW_NOTHING ? WS_EX_DLGMODALFRAME : 0;
    if (flags & PLAT_WINDOW_TOPMOST)
        ex |= WS_EX_TOPMOST;
    return ex;
}

struct IdSearch {
    uint32_t id;
    PlatWindow* found;
};

// Every window of the player belongs to the main thread: its windows are
// searched. A callback of the system, hence WINAPI (stdcall on i686).
BOOL WINAPI find_id(HWND hwnd, LPARAM data)
{
    auto* s = reinterpret_cast<IdSearch*>(data);
    PlatWindow* w = win32_window_of(hwnd);
    if (w && plat_window_id(w) == s->id) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND win32_hwnd_of(const PlatWindow* window)
{
    return window ? window->hwnd : nullptr;
}

PlatWindow* win32_window_of(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    char name[sizeof kClassName + 1];
    if (GetClassNameA(hwnd, name, sizeof name) != sizeof kClassName - 1 || lstrcmpA(name, kClassName) != 0)
        return nullptr;
    return reinterpret_cast<PlatWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

HCURSOR win32_window_cursor(const PlatWindow* window)
{
    return window ? window->blank_cursor : nullptr;
}

PlatWindow* plat_window_create(const char* title, PlatWindowStyle style, uint32_t flags, uintptr_t parent)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!register_class(instance))
        return nullptr;
    auto* w = static_cast<PlatWindow*>(std::calloc(1, sizeof(PlatWindow)));
    if (!w)
        return nullptr;
    if (flags & PLAT_WINDOW_BLANK_CURSOR)
        w->blank_cursor = make_blank_cursor(instance);
    // Created hidden at 32x32; the user data is set before the first message
    // that the procedure turns into an event can arrive (none of them comes
    // during creation of a hidden window).
    w->hwnd = CreateWindowExA(window_ex_style(style, flags), kClassName, title ? title : "", window_style(style) |
                                  ((flags & PLAT_WINDOW_RESIZABLE) && style == PLAT_WINDOW_NORMAL ? WS_THICKFRAME : 0),
                              CW_USEDEFAULT, CW_USEDEFAULT, 32, 32, reinterpret_cast<HWND>(parent), nullptr,
                              instance, nullptr);
    if (!w->hwnd) {
        if (w->blank_cursor)
            DestroyCursor(w->blank_cursor);
        std::free(w);
        return nullptr;
    }
    w->id = g_next_id++;
    SetWindowLongPtrA(w->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    return w;
}

void plat_window_destroy(PlatWindow* window)
{
    if (!window)
        return;
    // Cleared first: the messages of the destruction find no PlatWindow.
    SetWindowLongPtrA(window->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(window->hwnd);
    if (window->blank_cursor)
        DestroyCursor(window->blank_cursor);
    std::free(window);
}

void plat_window_set_title(PlatWindow* window, const char* title)
{
    SetWindowTextA(window->hwnd, title);
}

void plat_window_show(PlatWindow* window, int show)
{
    ShowWindow(window->hwnd, show ? SW_SHOW : SW_HIDE);
}

int plat_window_visible(const PlatWindow* window)
{
    return IsWindowVisible(window->hwnd) ? 1 : 0;
}

int plat_window_minimised(const PlatWindow* window)
{
    return IsIconic(window->hwnd) ? 1 : 0;
}

void plat_window_set_rect(PlatWindow* window, int x, int y, int width, int height)
{
    SetWindowPos(window->hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame is drawn again at once, not at the next idle moment: the
    // player paints the picture right after.
    SendMessageA(window->hwnd, WM_NCPAINT, 1, 0);
}

void plat_window_move(PlatWindow* window, int x, int y)
{
    SetWindowPos(window->hwnd, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void plat_window_set_client_size(PlatWindow* window, int width, int height)
{
    RECT r = {0, 0, width < 1 ? 1 : width, height < 1 ? 1 : height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(window->hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(window->hwnd, GWL_EXSTYLE)));
    SetWindowPos(window->hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

void plat_window_rect(const PlatWindow* window, PlatRect* rect)
{
    RECT r;
    GetWindowRect(window->hwnd, &r);
    *rect = PlatRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

int plat_work_area(PlatRect* area)
{
    RECT r;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0)) {
        *area = PlatRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return 0;
    }
    *area = PlatRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    return 1;
}

int plat_window_set_full_screen(PlatWindow* window, int on)
{
    HWND h = window->hwnd;
    if (on && !window->full_screen) {
        window->saved_style = GetWindowLongA(h, GWL_STYLE);
        GetWindowRect(h, &window->saved_rect);
        SetWindowLongA(h, GWL_STYLE, (window->saved_style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
        SetWindowPos(h, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                     SWP_FRAMECHANGED);
        window->full_screen = 1;
    } else if (!on && window->full_screen) {
        SetWindowLongA(h, GWL_STYLE, window->saved_style);
        const RECT& r = window->saved_rect;
        SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED | SWP_NOZORDER);
        window->full_screen = 0;
    }
    return 1;
}

void plat_window_client_rect(const PlatWindow* window, PlatRect* rect)
{
    RECT r;
    GetClientRect(window->hwnd, &r);
    POINT origin = {0, 0};
    ClientToScreen(window->hwnd, &origin);
    *rect = PlatRect{origin.x, origin.y, r.right - r.left, r.bottom - r.top};
}

uint32_t plat_window_id(const PlatWindow* window)
{
    return window ? window->id : 0;
}

PlatWindow* plat_window_from_id(uint32_t id)
{
    IdSearch search = {id, nullptr};
    if (id)
        EnumThreadWindows(GetCurrentThreadId(), find_id, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

int plat_screen_info(PlatScreenInfo* info)
{
    info->width = info->height = info->depth = 0;
    // The current mode: after a full-screen mode change it is what the
    // screen really shows, otherwise the desktop's.
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        info->width = static_cast<int>(mode.dmPelsWidth);
        info->height = static_cast<int>(mode.dmPelsHeight);
        info->depth = static_cast<int>(mode.dmBitsPerPel);
    }
    if (HDC dc = GetDC(nullptr)) {
        if (!info->width) {
            info->width = GetDeviceCaps(dc, HORZRES);
            info->height = GetDeviceCaps(dc, VERTRES);
        }
        if (!info->depth)
            info->depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
        ReleaseDC(nullptr, dc);
    }
    // A 15-bit mode occupies 16 bits per pixel in the frame buffer.
    if (info->depth == 15)
        info->depth = 16;
    return info->width > 0 && info->height > 0;
}

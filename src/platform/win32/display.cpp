// Display surfaces on Win32. The memory bitmap is a GDI DIB section selected
// into a memory DC and stretched into the window with StretchBlt; display
// modes go through ChangeDisplaySettingsA.
//
// The accelerated device (primary surface, overlays, off-screen surfaces) is
// not implemented on Windows yet: plat_display_open reports that there is no
// such device, so the blit buffer's automatic choice falls through to the
// memory bitmap and a forced accelerated style fails with its usual error.
// The functions that need an open display are therefore never reached; they
// keep their contracts in the trivial way (nothing to lock, nothing made).
#include "platform/display.h"
#include "platform/display_faults.h"

#include "platform/win32/gui.h"
#include "platform/window.h"

#include <cstring>

struct PlatDisplay {
    PlatWindow* window;
};

struct PlatSurface {
    PlatDisplay* display;
};

struct PlatBitmap {
    PlatWindow* window;
    HBITMAP dib;
    HDC memory_dc;
    HGDIOBJ previous; // what the memory DC held before the DIB, restored before deleting
    void* bits;
    int width, height;
    ptrdiff_t pitch;
};

namespace {

bool g_mode_changed = false;

// The header with room for the three masks of BI_BITFIELDS.
struct BitmapInfo {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

int set_mode(int width, int height, int depth)
{
    DEVMODEA mode = {};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    if (depth) {
        mode.dmBitsPerPel = static_cast<DWORD>(depth);
        mode.dmFields |= DM_BITSPERPEL;
    }
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL)
        return 0;
    g_mode_changed = true;
    return 1;
}

} // namespace

// ---- The display (not available yet: see the top of the file) -------------

PlatDisplay* plat_display_open(PlatWindow*, int)
{
    return nullptr;
}

void plat_display_close(PlatDisplay* display)
{
    delete display;
}

void plat_display_caps(PlatDisplay*, PlatDisplayCaps* caps)
{
    caps->blit_effects = caps->overlay_effects = 0;
}

void plat_display_format(PlatDisplay*, PlatPixelFormat* format)
{
    *format = plat_display_faults().primary_format ? *plat_display_faults().primary_format : PlatPixelFormat{};
}

int plat_display_set_mode(PlatDisplay*, int, int, int)
{
    return 0;
}

PlatLockResult plat_display_lock(PlatDisplay*, PlatLock* lock)
{
    *lock = PlatLock{};
    return PLAT_LOCK_CANNOT;
}

void plat_display_unlock(PlatDisplay*, const PlatRect*) {}

void plat_display_show(PlatDisplay*, const PlatRect*) {}

int plat_display_restore(PlatDisplay*)
{
    return 0;
}

int plat_display_fill(PlatDisplay*, const PlatRect*, uint32_t)
{
    return 0;
}

int plat_display_software_cursor(PlatDisplay*)
{
    return 0;
}

void plat_cursor_show(int show)
{
    ShowCursor(show ? TRUE : FALSE);
}

int plat_cursor_position(int* x, int* y)
{
    POINT p;
    if (!GetCursorPos(&p))
        return 0;
    *x = p.x;
    *y = p.y;
    return 1;
}

PlatSurface* plat_surface_create(PlatDisplay*, PlatSurfaceKind, int, int, const PlatPixelFormat*)
{
    return nullptr;
}

void plat_surface_destroy(PlatSurface* surface)
{
    delete surface;
}

PlatLockResult plat_surface_lock(PlatSurface*, PlatLock* lock)
{
    *lock = PlatLock{};
    return PLAT_LOCK_CANNOT;
}

void plat_surface_unlock(PlatSurface*) {}

int plat_surface_restore(PlatSurface*)
{
    return 0;
}

int plat_surface_present(PlatSurface*, const PlatRect*, const PlatRect*)
{
    return 0;
}

int plat_overlay_update(PlatSurface*, const PlatRect*, const PlatRect*, int, uint32_t)
{
    return 0;
}

// ---- Memory bitmaps ---------------------------------------------------------

int plat_bitmap_screen_masks(PlatWindow* window, uint32_t* red, uint32_t* green, uint32_t* blue)
{
    HWND hwnd = win32_hwnd_of(window);
    HDC dc = GetDC(hwnd);
    if (!dc)
        return 0;
    int known = 0;
    if (GetDeviceCaps(dc, BITSPIXEL) == 16) {
        // A device-compatible bitmap describes itself in the screen's layout:
        // the first GetDIBits fills the header, the second the masks.
        HBITMAP probe = CreateCompatibleBitmap(dc, 1, 1);
        BitmapInfo info = {};
        info.header.biSize = sizeof info.header;
        if (probe && GetDIBits(dc, probe, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) &&
            info.header.biBitCount == 16) {
            if (info.header.biCompression == BI_BITFIELDS &&
                GetDIBits(dc, probe, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) &&
                info.masks[0]) {
                *red = info.masks[0];
                *green = info.masks[1];
                *blue = info.masks[2];
            } else {
                // BI_RGB at 16 bits means 5-5-5.
                *red = 0x7C00;
                *green = 0x03E0;
                *blue = 0x001F;
            }
            known = 1;
        }
        if (probe)
            DeleteObject(probe);
    }
    ReleaseDC(hwnd, dc);
    return known;
}

PlatBitmap* plat_bitmap_create(PlatWindow* window, int width, int height, const PlatPixelFormat* format)
{
    HWND hwnd = win32_hwnd_of(window);
    if (plat_display_faults().no_bitmap || !hwnd || width <= 0 || height <= 0 || format->fourcc ||
        (format->bits != 16 && format->bits != 24 && format->bits != 32))
        return nullptr;
    const int bpp = format->bits / 8;
    // The DIB is made wide enough that every row starts 32-byte aligned, as
    // the converters' wide stores prefer; the caller sees the asked width.
    int dib_width = width;
    while ((dib_width * bpp) % 32)
        dib_width++;
    BitmapInfo info = {};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = dib_width;
    info.header.biHeight = -height; // top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(format->bits);
    info.header.biCompression = bpp == 3 ? BI_RGB : BI_BITFIELDS;
    info.masks[0] = format->red_mask;
    info.masks[1] = format->green_mask;
    info.masks[2] = format->blue_mask;

    HDC dc = GetDC(hwnd);
    if (!dc)
        return nullptr;
    auto* b = new PlatBitmap{};
    b->window = window;
    b->dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &b->bits, nullptr, 0);
    if (b->dib)
        b->memory_dc = CreateCompatibleDC(dc);
    ReleaseDC(hwnd, dc);
    if (!b->memory_dc) {
        if (b->dib)
            DeleteObject(b->dib);
        delete b;
        return nullptr;
    }
    b->previous = SelectObject(b->memory_dc, b->dib);
    b->width = width;
    b->height = height;
    b->pitch = ptrdiff_t{dib_width} * bpp;
    std::memset(b->bits, 0, static_cast<size_t>(b->pitch) * static_cast<size_t>(height));
    return b;
}

void plat_bitmap_destroy(PlatBitmap* b)
{
    if (!b)
        return;
    SelectObject(b->memory_dc, b->previous);
    DeleteDC(b->memory_dc);
    DeleteObject(b->dib);
    delete b;
}

void plat_bitmap_bits(PlatBitmap* b, PlatLock* lock)
{
    // GDI may still be reading the DIB for an earlier batched call.
    GdiFlush();
    *lock = PlatLock{};
    lock->bits = static_cast<uint8_t*>(b->bits);
    lock->pitch = b->pitch;
    lock->width = b->width;
    lock->height = b->height;
}

int plat_bitmap_present(PlatBitmap* b, const PlatRect* src, const PlatRect* dst)
{
    HWND hwnd = win32_hwnd_of(b->window);
    HDC dc = GetDC(hwnd);
    if (!dc)
        return 0;
    // Nearest pixel, as on every other platform.
    SetStretchBltMode(dc, COLORONCOLOR);
    const BOOL ok = StretchBlt(dc, dst->x, dst->y, dst->width, dst->height, b->memory_dc, src->x, src->y, src->width,
                               src->height, SRCCOPY);
    ReleaseDC(hwnd, dc);
    return ok ? 1 : 0;
}

// ---- Display modes without a display ----------------------------------------

int plat_screen_set_mode(PlatWindow* window, int width, int height, int depth)
{
    return window ? set_mode(width, height, depth) : 0;
}

void plat_screen_restore_mode(PlatWindow*)
{
    if (g_mode_changed)
        ChangeDisplaySettingsA(nullptr, CDS_FULLSCREEN);
    g_mode_changed = false;
}

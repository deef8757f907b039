// Painting outside the picture with GDI on the window's DC: the band's text
// is the DC's default font, so measuring and drawing agree without a font
// object to manage.
#include "platform/paint.h"

#include "platform/win32/gui.h"
#include "platform/window.h"

#include <cstring>

namespace {

COLORREF colour_ref(uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

void plat_paint_black(PlatWindow* window, const PlatRect* area)
{
    HWND hwnd = win32_hwnd_of(window);
    HDC dc = hwnd ? GetDC(hwnd) : nullptr;
    if (!dc)
        return;
    if (area) {
        PatBlt(dc, area->x, area->y, area->width, area->height, BLACKNESS);
    } else {
        RECT r;
        GetClientRect(hwnd, &r);
        PatBlt(dc, 0, 0, r.right, r.bottom, BLACKNESS);
    }
    ReleaseDC(hwnd, dc);
}

void plat_paint_fill(PlatWindow* window, const PlatRect& area, uint32_t colour)
{
    HWND hwnd = win32_hwnd_of(window);
    HDC dc = hwnd ? GetDC(hwnd) : nullptr;
    if (!dc)
        return;
    HBRUSH brush = CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
    RECT r = {area.x, area.y, area.x + area.width, area.y + area.height};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

int plat_text_measure(const char* text, int* width, int* height)
{
    // The screen's DC has the same default font as a window's, and exists
    // before the window does.
    HDC dc = GetDC(nullptr);
    SIZE size;
    const int ok = dc && GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
    if (dc)
        ReleaseDC(nullptr, dc);
    if (!ok) {
        *width = static_cast<int>(std::strlen(text)) * 7;
        *height = 15;
        return 0;
    }
    *width = size.cx;
    *height = size.cy;
    return 1;
}

void plat_paint_text(PlatWindow* window, const PlatRect& band, const char* text, uint32_t colour,
                     uint32_t background)
{
    HWND hwnd = win32_hwnd_of(window);
    HDC dc = hwnd ? GetDC(hwnd) : nullptr;
    if (!dc)
        return;
    const RECT r = {band.x, band.y, band.x + band.width, band.y + band.height};
    SetTextColor(dc, colour_ref(colour));
    SetBkColor(dc, colour_ref(background));
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    // ETO_OPAQUE fills the whole band with the background, text or not.
    ExtTextOutA(dc, band.x + band.width / 2, band.y, ETO_OPAQUE | ETO_CLIPPED, &r, text,
                static_cast<UINT>(std::strlen(text)), nullptr);
    ReleaseDC(hwnd, dc);
}

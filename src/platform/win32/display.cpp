// Display surfaces on Win32. The accelerated device is DirectDraw, loaded at
// run time from DDRAW.DLL on first use and kept loaded for the life of the
// process (a machine without it simply has no display: the blit buffer then
// falls back to the memory bitmap). The primary surface is the screen;
// off-screen surfaces are presented by the display's Blt onto it through a
// clipper bound to the window; overlays are shown by UpdateOverlay through a
// destination colour key. The memory bitmap is a GDI DIB section selected
// into a memory DC and stretched into the window with StretchBlt; display
// modes without DirectDraw go through ChangeDisplaySettingsA.
//
// Only the first version of the interfaces is used (IDirectDraw,
// IDirectDrawSurface): every call needed exists there, and no interface
// identifier has to be linked in.
#include "platform/display.h"
#include "platform/display_faults.h"

#include "platform/win32/gui.h"
#include "platform/window.h"

#include <ddraw.h>

#include <cstring>

struct PlatDisplay {
    PlatWindow* window;
    IDirectDraw* dd;
    IDirectDrawSurface* primary;
    IDirectDrawClipper* clipper; // bound to the window; given to the primary around fills and presents
    DDCAPS caps;
    int exclusive;
    int changed_mode;
    void* locked_bits; // the primary's memory while locked
};

struct PlatSurface {
    PlatDisplay* display;
    PlatSurfaceKind kind;
    IDirectDrawSurface* dds;
    int width, height;
    void* locked_bits;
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

// ---- DirectDraw loading ------------------------------------------------------

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

// Loaded once; a failed load is remembered, so a machine without DirectDraw
// pays for the search only once.
DirectDrawCreateFn ddraw_entry()
{
    static int tried = 0;
    static DirectDrawCreateFn create = nullptr;
    if (!tried) {
        tried = 1;
        // No "cannot find the DLL" box: its absence is an ordinary answer.
        UINT old_mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
        HMODULE lib = LoadLibraryA("DDRAW.DLL");
        SetErrorMode(old_mode);
        if (lib) {
            create = reinterpret_cast<DirectDrawCreateFn>(reinterpret_cast<void*>(GetProcAddress(lib, "DirectDrawCreate")));
            if (!create)
                FreeLibrary(lib);
        }
    }
    return create;
}

template <typename T>
void release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

PlatLockResult lock_result(HRESULT hr)
{
    if (hr == DD_OK)
        return PLAT_LOCK_OK;
    if (hr == DDERR_SURFACELOST)
        return PLAT_LOCK_LOST;
    if (hr == DDERR_CANTLOCKSURFACE)
        return PLAT_LOCK_CANNOT;
    return PLAT_LOCK_FAILED;
}

// Locks a whole surface for direct writes; the pointer is kept for the unlock.
PlatLockResult lock_surface(IDirectDrawSurface* dds, void** locked_bits, PlatLock* lock)
{
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    HRESULT hr = dds->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr);
    if (hr != DD_OK)
        return lock_result(hr);
    *locked_bits = desc.lpSurface;
    lock->bits = static_cast<uint8_t*>(desc.lpSurface);
    lock->pitch = desc.lPitch;
    lock->width = static_cast<int>(desc.dwWidth);
    lock->height = static_cast<int>(desc.dwHeight);
    return PLAT_LOCK_OK;
}

RECT to_rect(const PlatRect& r)
{
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

void describe(const DDPIXELFORMAT& f, PlatPixelFormat* out)
{
    *out = PlatPixelFormat{};
    if (f.dwFlags & DDPF_FOURCC) {
        out->fourcc = f.dwFourCC;
        return;
    }
    out->bits = static_cast<int>(f.dwRGBBitCount);
    if (f.dwFlags & DDPF_PALETTEINDEXED8)
        return;
    out->red_mask = f.dwRBitMask;
    out->green_mask = f.dwGBitMask;
    out->blue_mask = f.dwBBitMask;
    if (f.dwFlags & DDPF_ALPHAPIXELS)
        out->alpha_mask = f.dwRGBAlphaBitMask;
}

void to_ddraw(const PlatPixelFormat& f, DDPIXELFORMAT* out)
{
    std::memset(out, 0, sizeof *out);
    out->dwSize = sizeof *out;
    if (f.fourcc) {
        out->dwFlags = DDPF_FOURCC;
        out->dwFourCC = f.fourcc;
        return;
    }
    out->dwFlags = DDPF_RGB | (f.alpha_mask ? DDPF_ALPHAPIXELS : 0);
    out->dwRGBBitCount = static_cast<DWORD>(f.bits);
    out->dwRBitMask = f.red_mask;
    out->dwGBitMask = f.green_mask;
    out->dwBBitMask = f.blue_mask;
    out->dwRGBAlphaBitMask = f.alpha_mask;
}

IDirectDrawSurface* create_primary(IDirectDraw* dd)
{
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* primary = nullptr;
    if (dd->CreateSurface(&desc, &primary, nullptr) != DD_OK)
        return nullptr;
    return primary;
}

// Effect bits of the capability record as PLAT_STRETCH_* / PLAT_SHRINK_*.
uint32_t effects_of(DWORD fx, bool overlay)
{
    struct Bit {
        DWORD blt, over;
        uint32_t effect;
    };
    static const Bit bits[] = {
        {DDFXCAPS_BLTSTRETCHX, DDFXCAPS_OVERLAYSTRETCHX, PLAT_STRETCH_X},
        {DDFXCAPS_BLTSTRETCHXN, DDFXCAPS_OVERLAYSTRETCHXN, PLAT_STRETCH_X_INTEGER},
        {DDFXCAPS_BLTSHRINKX, DDFXCAPS_OVERLAYSHRINKX, PLAT_SHRINK_X},
        {DDFXCAPS_BLTSHRINKXN, DDFXCAPS_OVERLAYSHRINKXN, PLAT_SHRINK_X_INTEGER},
        {DDFXCAPS_BLTSTRETCHY, DDFXCAPS_OVERLAYSTRETCHY, PLAT_STRETCH_Y},
        {DDFXCAPS_BLTSTRETCHYN, DDFXCAPS_OVERLAYSTRETCHYN, PLAT_STRETCH_Y_INTEGER},
        {DDFXCAPS_BLTSHRINKY, DDFXCAPS_OVERLAYSHRINKY, PLAT_SHRINK_Y},
        {DDFXCAPS_BLTSHRINKYN, DDFXCAPS_OVERLAYSHRINKYN, PLAT_SHRINK_Y_INTEGER},
    };
    uint32_t effects = 0;
    for (const Bit& b : bits)
        if (fx & (overlay ? b.over : b.blt))
            effects |= b.effect;
    return effects;
}

// The display shows overlays at all: some drivers (and Wine) accept overlay
// surfaces and UpdateOverlay calls but never put one on the screen, which
// would leave the window filled with the key colour. Such a display makes
// no overlays, so the choice of style moves on to the off-screen ones.
// KIVO_TEST_OVERLAYS=1 makes them all the same, so that the overlay calls
// can be exercised where none is shown.
bool shows_overlays(const PlatDisplay* d)
{
    if ((d->caps.dwCaps & DDCAPS_OVERLAY) && d->caps.dwMaxVisibleOverlays > 0)
        return true;
    char value[4];
    DWORD n = GetEnvironmentVariableA("KIVO_TEST_OVERLAYS", value, sizeof value);
    return n == 1 && value[0] == '1';
}

// Gives the primary the window's clipper for one fill or present: direct
// writes through a lock are not clipped, so it is not left bound.
struct Clipped {
    PlatDisplay* d;
    explicit Clipped(PlatDisplay* display) : d(display) { d->primary->SetClipper(d->clipper); }
    ~Clipped() { d->primary->SetClipper(nullptr); }
};

// Restores the primary when a call on it found it lost; 1 when the call may
// be tried again.
int restored_primary(PlatDisplay* d, HRESULT hr)
{
    return hr == DDERR_SURFACELOST && d->primary->Restore() == DD_OK;
}

} // namespace

// ---- The display -----------------------------------------------------------

PlatDisplay* plat_display_open(PlatWindow* window, int exclusive)
{
    HWND hwnd = win32_hwnd_of(window);
    DirectDrawCreateFn create = plat_display_faults().no_display || !hwnd ? nullptr : ddraw_entry();
    if (!create)
        return nullptr;
    auto* d = new PlatDisplay{};
    d->window = window;
    d->exclusive = exclusive;
    bool ok = create(nullptr, &d->dd, nullptr) == DD_OK && d->dd;
    ok = ok && d->dd->SetCooperativeLevel(hwnd, exclusive ? DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN : DDSCL_NORMAL) == DD_OK;
    ok = ok && (d->primary = create_primary(d->dd)) != nullptr;
    ok = ok && d->dd->CreateClipper(0, &d->clipper, nullptr) == DD_OK && d->clipper->SetHWnd(0, hwnd) == DD_OK;
    d->caps.dwSize = sizeof d->caps;
    ok = ok && d->dd->GetCaps(&d->caps, nullptr) == DD_OK;
    if (!ok) {
        plat_display_close(d);
        return nullptr;
    }
    return d;
}

void plat_display_close(PlatDisplay* d)
{
    if (!d)
        return;
    release(d->clipper);
    release(d->primary);
    if (d->dd) {
        if (d->changed_mode)
            d->dd->RestoreDisplayMode();
        if (d->exclusive)
            d->dd->SetCooperativeLevel(win32_hwnd_of(d->window), DDSCL_NORMAL);
    }
    release(d->dd);
    delete d;
}

void plat_display_caps(PlatDisplay* d, PlatDisplayCaps* caps)
{
    uint32_t mask = plat_display_faults().effects_mask ? plat_display_faults().effects_mask : 0xFFFFFFFF;
    caps->blit_effects = effects_of(d->caps.dwFXCaps, false) & mask;
    caps->overlay_effects = effects_of(d->caps.dwFXCaps, true) & mask;
}

void plat_display_format(PlatDisplay* d, PlatPixelFormat* format)
{
    if (plat_display_faults().primary_format) {
        *format = *plat_display_faults().primary_format;
        return;
    }
    DDPIXELFORMAT f = {};
    f.dwSize = sizeof f;
    if (d->primary->GetPixelFormat(&f) != DD_OK) {
        *format = PlatPixelFormat{};
        return;
    }
    describe(f, format);
}

int plat_display_set_mode(PlatDisplay* d, int width, int height, int depth)
{
    if (!d->exclusive)
        return 0;
    // The primary of the old mode is lost with it: made again in the new one.
    release(d->primary);
    HRESULT hr = d->dd->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height), static_cast<DWORD>(depth));
    if (hr == DD_OK)
        d->changed_mode = 1;
    d->primary = create_primary(d->dd);
    if (!d->primary && d->changed_mode) {
        d->dd->RestoreDisplayMode();
        d->changed_mode = 0;
        d->primary = create_primary(d->dd);
        return 0;
    }
    return hr == DD_OK && d->primary;
}

PlatLockResult plat_display_lock(PlatDisplay* d, PlatLock* lock)
{
    *lock = PlatLock{};
    if (PlatLockResult f = plat_display_faults().lock)
        return f;
    if (!d->primary)
        return PLAT_LOCK_FAILED;
    return lock_surface(d->primary, &d->locked_bits, lock);
}

void plat_display_unlock(PlatDisplay* d, const PlatRect*)
{
    // The primary is the screen: what was written is shown already.
    if (d->locked_bits)
        d->primary->Unlock(d->locked_bits);
    d->locked_bits = nullptr;
}

void plat_display_show(PlatDisplay*, const PlatRect*) {}

int plat_display_restore(PlatDisplay* d)
{
    if (plat_display_faults().lock == PLAT_LOCK_LOST) {
        plat_display_faults().lock = PLAT_LOCK_OK;
        return 1;
    }
    return d->primary && d->primary->Restore() == DD_OK;
}

int plat_display_fill(PlatDisplay* d, const PlatRect* rect, uint32_t pixel)
{
    if (!d->primary)
        return 0;
    RECT r = to_rect(*rect);
    DDBLTFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = pixel;
    Clipped clipped(d);
    HRESULT hr = d->primary->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    if (restored_primary(d, hr))
        hr = d->primary->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    return hr == DD_OK;
}

namespace {

const char kProbeClass[] = "MouseTypeWind";

struct ProbeCache {
    HCURSOR cursor;
    void* bits;
    LONG pitch;
    int result;
    int valid;
};

// Whether the pointer is drawn into screen memory: with the pointer shown
// over a pixel, a byte is written straight into the primary there; a
// pointer that saves and restores what lies under it (a software pointer)
// puts the old value back when it is hidden again, a pointer the hardware
// overlays leaves the written value.
int probe_cursor(PlatDisplay* d, HCURSOR cursor)
{
    static ProbeCache cache;
    if (!GetSystemMetrics(SM_MOUSEPRESENT))
        return 0;
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    HRESULT hr = d->primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr);
    if (restored_primary(d, hr))
        hr = d->primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr);
    if (hr != DD_OK)
        return 0;
    d->primary->Unlock(desc.lpSurface);
    if (cache.valid && cache.cursor == cursor && cache.bits == desc.lpSurface && cache.pitch == desc.lPitch)
        return cache.result;
    POINT at;
    if (!GetCursorPos(&at) || at.x < 0 || at.y < 0 || at.x >= LONG(desc.dwWidth) || at.y >= LONG(desc.dwHeight))
        return 0;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.hCursor = cursor;
    wc.lpszClassName = kProbeClass;
    RegisterClassA(&wc);
    HWND probe = CreateWindowExA(WS_EX_TOPMOST, kProbeClass, "", WS_POPUP | WS_VISIBLE, at.x - 16, at.y - 16, 32, 32,
                                 nullptr, nullptr, instance, nullptr);
    HCURSOR old_cursor = SetCursor(cursor);
    HDC screen = GetDC(nullptr);
    int result = 0;
    // ShowCursor counts: hide and show in pairs, so the count is as before.
    ShowCursor(FALSE);
    const COLORREF before = GetPixel(screen, at.x, at.y);
    ShowCursor(TRUE);
    if (d->primary->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_SURFACEMEMORYPTR, nullptr) == DD_OK) {
        const int bpp = int(desc.ddpfPixelFormat.dwRGBBitCount / 8);
        auto* byte = static_cast<uint8_t*>(desc.lpSurface) + ptrdiff_t(at.y) * desc.lPitch + ptrdiff_t(at.x) * bpp;
        *byte = (before & 0xFFFFFF) == 0 ? 0xFF : 0;
        d->primary->Unlock(desc.lpSurface);
        ShowCursor(FALSE);
        const COLORREF after = GetPixel(screen, at.x, at.y);
        ShowCursor(TRUE);
        if (after == before)
            result = 1;
        else
            SetPixel(screen, at.x, at.y, before);
    }
    ReleaseDC(nullptr, screen);
    SetCursor(old_cursor);
    if (probe)
        DestroyWindow(probe);
    UnregisterClassA(kProbeClass, instance);
    cache = ProbeCache{cursor, desc.lpSurface, desc.lPitch, result, 1};
    return result;
}

} // namespace

int plat_display_software_cursor(PlatDisplay* d)
{
    if (!d->primary)
        return 0;
    HCURSOR cursor = win32_window_cursor(d->window);
    return probe_cursor(d, cursor ? cursor : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512))); // IDC_ARROW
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

// ---- Surfaces ----------------------------------------------------------------

PlatSurface* plat_surface_create(PlatDisplay* d, PlatSurfaceKind kind, int width, int height,
                                 const PlatPixelFormat* format)
{
    if (plat_display_faults().no_surfaces || width <= 0 || height <= 0 ||
        (kind == PLAT_SURFACE_OVERLAY && (!format || !format->fourcc || !shows_overlays(d))))
        return nullptr;
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    switch (kind) {
    case PLAT_SURFACE_OVERLAY:
        desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
        break;
    case PLAT_SURFACE_OFFSCREEN_VIDEO:
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
        break;
    default:
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        break;
    }
    if (format) {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        to_ddraw(*format, &desc.ddpfPixelFormat);
    }
    IDirectDrawSurface* dds = nullptr;
    if (d->dd->CreateSurface(&desc, &dds, nullptr) != DD_OK || !dds)
        return nullptr;
    auto* s = new PlatSurface{};
    s->display = d;
    s->kind = kind;
    s->dds = dds;
    s->width = width;
    s->height = height;
    return s;
}

void plat_surface_destroy(PlatSurface* s)
{
    if (!s)
        return;
    if (s->locked_bits)
        s->dds->Unlock(s->locked_bits);
    if (s->kind == PLAT_SURFACE_OVERLAY && s->display->primary)
        s->dds->UpdateOverlay(nullptr, s->display->primary, nullptr, DDOVER_HIDE, nullptr);
    release(s->dds);
    delete s;
}

PlatLockResult plat_surface_lock(PlatSurface* s, PlatLock* lock)
{
    *lock = PlatLock{};
    if (PlatLockResult f = plat_display_faults().lock)
        return f;
    PlatLockResult r = lock_surface(s->dds, &s->locked_bits, lock);
    if (r == PLAT_LOCK_OK) { // the picture's size, not the surface's rounded one
        lock->width = s->width;
        lock->height = s->height;
    }
    return r;
}

void plat_surface_unlock(PlatSurface* s)
{
    if (s->locked_bits)
        s->dds->Unlock(s->locked_bits);
    s->locked_bits = nullptr;
}

int plat_surface_restore(PlatSurface* s)
{
    if (plat_display_faults().lock == PLAT_LOCK_LOST) {
        plat_display_faults().lock = PLAT_LOCK_OK;
        return 1;
    }
    // The primary goes with its surfaces (a mode change loses both).
    PlatDisplay* d = s->display;
    if (d->primary && d->primary->IsLost() == DDERR_SURFACELOST)
        d->primary->Restore();
    return s->dds->Restore() == DD_OK;
}

int plat_surface_present(PlatSurface* s, const PlatRect* src_rect, const PlatRect* dst_rect)
{
    PlatDisplay* d = s->display;
    if (s->kind == PLAT_SURFACE_OVERLAY || !d->primary)
        return 0;
    RECT src = to_rect(*src_rect), dst = to_rect(*dst_rect);
    Clipped clipped(d);
    HRESULT hr = d->primary->Blt(&dst, s->dds, &src, DDBLT_WAIT, nullptr);
    // A lost primary is restored here; a lost source stays lost, so that the
    // next lock reports it and the whole picture is converted again.
    if (hr == DDERR_SURFACELOST && d->primary->IsLost() == DDERR_SURFACELOST && restored_primary(d, hr))
        hr = d->primary->Blt(&dst, s->dds, &src, DDBLT_WAIT, nullptr);
    return hr == DD_OK;
}

int plat_overlay_update(PlatSurface* s, const PlatRect* src_rect, const PlatRect* dst_rect, int show, uint32_t key)
{
    PlatDisplay* d = s->display;
    if (s->kind != PLAT_SURFACE_OVERLAY || !d->primary)
        return 0;
    if (!show)
        return s->dds->UpdateOverlay(nullptr, d->primary, nullptr, DDOVER_HIDE, nullptr) == DD_OK;
    RECT src = to_rect(*src_rect), dst = to_rect(*dst_rect);
    DDOVERLAYFX fx = {};
    fx.dwSize = sizeof fx;
    fx.dckDestColorkey.dwColorSpaceLowValue = key;
    fx.dckDestColorkey.dwColorSpaceHighValue = key;
    HRESULT hr = s->dds->UpdateOverlay(&src, d->primary, &dst, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
    if (restored_primary(d, hr) || (hr == DDERR_SURFACELOST && s->dds->Restore() == DD_OK))
        hr = s->dds->UpdateOverlay(&src, d->primary, &dst, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &fx);
    return hr == DD_OK;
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

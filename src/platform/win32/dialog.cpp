#include "platform/dialog.h"

#include <windows.h>

PlatBoxAnswer plat_message_box(const char* caption, const char* text, PlatBoxKind kind)
{
    UINT style = kind == PLAT_BOX_QUESTION ? MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2
                 : kind == PLAT_BOX_ERROR  ? MB_OK | MB_ICONERROR
                                           : MB_OK | MB_ICONINFORMATION;
    // Owned by the program's active window, so the box stays above it.
    switch (MessageBoxA(GetActiveWindow(), text, caption, style)) {
    case IDOK:
        return PLAT_BOX_OK;
    case IDYES:
        return PLAT_BOX_YES;
    case 0:
        return PLAT_BOX_NOT_SHOWN;
    default:
        return PLAT_BOX_NO;
    }
}

int plat_display_present()
{
    // A Windows session always has a desktop to show boxes on.
    return GetSystemMetrics(SM_CXSCREEN) > 0 ? 1 : 0;
}

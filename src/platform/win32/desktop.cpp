#include "platform/desktop.h"

#include <windows.h>
#include <shellapi.h>

size_t plat_module_path(char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    DWORD n = GetModuleFileNameA(nullptr, out, static_cast<DWORD>(size));
    // A path that filled the whole buffer was cut short.
    if (n == 0 || n >= size) {
        out[0] = '\0';
        return 0;
    }
    return n;
}

int plat_file_exists(const char* path)
{
    return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

void plat_local_date(PlatDate* out)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    out->year = now.wYear;
    out->month = now.wMonth;
    out->day = now.wDay;
}

int plat_open_address(const char* address)
{
    if (!address)
        return 0;
    // Values above 32 are success; the shell passes the address to the
    // user's browser as one item.
    HINSTANCE r = ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(r) > 32 ? 1 : 0;
}

int plat_file_make_executable(const char*)
{
    // Windows runs a file by its .exe name; there is no mark to set.
    return 1;
}

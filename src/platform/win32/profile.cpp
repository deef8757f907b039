#include "platform/profile.h"

#include <windows.h>

// The user's own profile (win.ini), through the system's profile calls.

size_t plat_profile_read(const char* section, const char* key, const char* default_value, char* out, size_t size)
{
    if (!out || size == 0)
        return 0;
    return GetProfileStringA(section, key, default_value ? default_value : "", out, static_cast<DWORD>(size));
}

int plat_profile_write(const char* section, const char* key, const char* value)
{
    return WriteProfileStringA(section, key, value) ? 1 : 0;
}

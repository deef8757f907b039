// The user profile: small named values kept for the user between runs, in
// sections of keys (an INI file in the user's configuration folder here; the
// system's own profile on Windows). Main thread only.
#pragma once
#include <cstddef>

// Copies the value of key in section into out (size bytes, zero-ended,
// truncated to fit), or default_value when there is none. Returns the length
// copied.
size_t plat_profile_read(const char* section, const char* key, const char* default_value, char* out, size_t size);
// Stores value under key in section, creating both as needed; the other
// values are kept. 1 on success, 0 when the profile could not be written.
int plat_profile_write(const char* section, const char* key, const char* value);

// What a desktop program asks of its system besides windows: where its own
// executable is, whether a file exists, today's local date, and opening a web
// address in the user's browser.
#pragma once
#include <cstddef>
#include <cstdint>

// The full path of the running executable in out (size bytes, zero-ended).
// Returns its length, or 0 when it is unknown or does not fit.
size_t plat_module_path(char* out, size_t size);
// 1 when a file or directory of that name exists.
int plat_file_exists(const char* path);

struct PlatDate {
    int32_t year, month, day; // month 1-12, day 1-31
};
// Today in the user's local time zone.
void plat_local_date(PlatDate* out);

// Hands a web address to the system's opener (the browser) and returns
// without waiting for it: 1 when the opener was started. The address goes as
// one argument, never through a shell, so nothing in it is interpreted.
int plat_open_address(const char* address);

// Lets everyone run the file as a program (a self-playing video). 1 on
// success; 1 without doing anything where files carry no such mark.
int plat_file_make_executable(const char* path);

/*
 * Desktop helpers on POSIX: the running executable's path, taken from /proc, whether a file
 * exists, today's local date, adding execute permission, and opening an address with an external
 * opener program. The opener is spawned without waiting for it, and each later call reaps the
 * children that have finished.
 */
#include "platform/desktop.h"

#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KIVO_URL_OPENER
#define KIVO_URL_OPENER "xdg-open"
#endif

extern char** environ;

size_t plat_module_path(char* out, size_t size)
{
    if (size == 0)
        return 0;
    // readlink writes no terminator, so one byte is kept for it, and a result that fills the rest
    // may be cut short, so it is treated as a failure.
    const ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || static_cast<size_t>(n) >= size - 1) {
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return static_cast<size_t>(n);
}

int plat_file_exists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

void plat_local_date(PlatDate* out)
{
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0.
    out->year = local.tm_year + 1900;
    out->month = local.tm_mon + 1;
    out->day = local.tm_mday;
}

int plat_open_address(const char* address)
{
    // The opener runs on its own; reap the ones that finished since the last
    // call so that none stays a zombie for long.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    char opener[] = KIVO_URL_OPENER;
    char* argv[] = {opener, const_cast<char*>(address), nullptr};
    pid_t pid;
    // posix_spawnp searches PATH for the opener; success only means that it started.
    return posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) == 0;
}

int plat_file_make_executable(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    // Keeps the permission and special bits and adds execute for all; for example, 0644 becomes
    // 0755.
    return chmod(path, (st.st_mode & 07777) | 0111) == 0;
}

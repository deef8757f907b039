#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PlatFile plat_file_open_read(const char* name)
{
    if (!name)
        return PLAT_NO_FILE;
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return PLAT_NO_FILE;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return PLAT_NO_FILE;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

PlatFile plat_file_create(const char* name)
{
    if (!name)
        return PLAT_NO_FILE;
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    return fd < 0 ? PLAT_NO_FILE : fd;
}

int64_t plat_file_read(PlatFile f, void* dest, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(f, static_cast<char*>(dest) + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int plat_file_write(PlatFile f, const void* src, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(f, static_cast<const char*>(src) + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return 1;
}

int plat_file_seek(PlatFile f, uint64_t offset)
{
    return ::lseek(f, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t plat_file_tell(PlatFile f)
{
    off_t pos = ::lseek(f, 0, SEEK_CUR);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t plat_file_size(PlatFile f)
{
    struct stat st;
    if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

void plat_file_close(PlatFile f)
{
    if (f != PLAT_NO_FILE)
        ::close(f);
}

int plat_file_remove(const char* name)
{
    return name && ::unlink(name) == 0;
}

int plat_stderr_is_terminal() { return isatty(2) ? 1 : 0; }

int plat_file_rename(const char* from, const char* to) { return ::rename(from, to) == 0 ? 1 : 0; }

void plat_std_binary() {}

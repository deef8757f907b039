/*
 * File access on POSIX descriptors and stdio. Reads and writes loop over partial transfers and
 * retry on EINTR, and failures leave errno set for plat_error_text. Temporary files and folders
 * are made with mkostemp and mkdtemp beside their target, then given the mode that a plain create
 * would get under the current umask. plat_stdio_commit flushes, syncs and closes a stream, and
 * errno keeps the reason of the first failure.
 */
#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    // On POSIX a directory opens read-only without error, so it is refused here. It is reported as
    // EISDIR, as is a failing fstat.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return PLAT_NO_FILE;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    // Only a read-ahead hint; its result is ignored.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return fd;
}

PlatFile plat_file_create(const char* name)
{
    if (!name)
        return PLAT_NO_FILE;
    // The process umask further narrows 0644.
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
            // Bytes already read come back as a short count; -1 appears only when nothing was
            // read.
            return done ? static_cast<int64_t>(done) : -1;
        }
        // End of file: asking 100 bytes of a 60-byte file returns 60, and the next call returns 0.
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
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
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
    // Only regular files report a size; pipes, devices and sockets give -1.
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

const char* plat_error_text()
{
    return std::strerror(errno);
}

int plat_file_id(const char* name, PlatFileId* id)
{
    struct stat st;
    if (!name || ::stat(name, &st) != 0)
        return 0;
    *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 1;
}

int plat_std_file_id(int stream, PlatFileId* id)
{
    struct stat st;
    // Any stream other than 0 means standard output.
    if (fstat(stream == 0 ? 0 : 1, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 1;
}

int plat_file_is_special(const char* name)
{
    struct stat st;
    return name && ::stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

namespace {

// The folder part of a path, with its slash ("" for a bare name).
std::string folder_of(const char* path)
{
    const std::string p = path;
    const size_t slash = p.rfind('/');
    // For example, "out/a.bin" gives "out/" and "a.bin" gives "".
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string base_of(const char* path)
{
    const std::string p = path;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace

std::FILE* plat_temp_file_beside(const char* target, std::string* temp)
{
    // Hidden, and named after the target, so a user who sees one knows whose
    // it is.
    std::string name = folder_of(target) + "." + base_of(target) + ".XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // mkstemp makes it 0600; an output gets the usual mode of a new file.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        // The reason is saved so that close and unlink cannot overwrite what the caller sees.
        const int e = errno;
        ::close(fd);
        ::unlink(name.c_str());
        errno = e;
        return nullptr;
    }
    *temp = name;
    return f;
}

int plat_temp_dir_in(const char* parent, std::string* temp)
{
    std::string name = parent;
    if (!name.empty() && name.back() != '/')
        name += '/';
    name += ".kivo-XXXXXX";
    if (!mkdtemp(name.data()))
        return 0;
    const mode_t mask = umask(0);
    umask(mask);
    // mkdtemp creates the folder 0700; this widens it the same way the temporary file is widened.
    chmod(name.c_str(), 0777 & ~mask);
    *temp = name;
    return 1;
}

int plat_dir_remove(const char* name)
{
    return name && ::rmdir(name) == 0;
}

int plat_stdio_commit(std::FILE* file)
{
    if (file == stdout)
        return std::fflush(file) == 0 && !std::ferror(file);
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    int e = errno;
    // EINVAL and EROFS mean the file cannot be synced, for example a pipe or a read-only file
    // system. They do not mean data was lost, so they do not count as failure.
    if (ok && fsync(fileno(file)) != 0 && errno != EINVAL && errno != EROFS) {
        ok = false;
        e = errno;
    }
    // fclose always runs so the stream is released; its error only replaces an earlier success.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        e = errno;
    }
    errno = e;
    return ok;
}

int plat_stdout_is_terminal() { return isatty(1) ? 1 : 0; }

// POSIX does no line-end translation, so there is nothing to change.
void plat_std_binary() {}

int plat_read_stdin(std::vector<uint8_t>* out)
{
    out->clear();
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (n == 0)
            return 1;
        // The vector grows as needed, so the whole of standard input is read, limited only by
        // memory.
        out->insert(out->end(), chunk, chunk + n);
    }
}

#include "platform/file.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace {

HANDLE handle_of(PlatFile f)
{
    return reinterpret_cast<HANDLE>(f);
}

PlatFile file_of(HANDLE h)
{
    return h == INVALID_HANDLE_VALUE ? PLAT_NO_FILE : reinterpret_cast<PlatFile>(h);
}

// ReadFile and WriteFile count in 32-bit words.
constexpr size_t kMaxTransfer = 1u << 30;

// Errors are reported through errno, as the C runtime reports its own (a
// failed fwrite or fclose): plat_error_text then needs no way to tell which of
// the two failed last, and the common reasons read word for word as on other
// systems ("No such file or directory"), so messages do not depend on where
// the tool runs. A code without an errno of its own keeps the system's words.
struct ErrnoOf {
    DWORD code;
    int e;
};
constexpr ErrnoOf kErrnoOf[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOENT},    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},         {ERROR_BAD_NET_NAME, ENOENT},      {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},        {ERROR_ACCESS_DENIED, EACCES},     {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},      {ERROR_WRITE_PROTECT, EROFS},      {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},      {ERROR_DISK_FULL, ENOSPC},         {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},    {ERROR_DIRECTORY, ENOTDIR},        {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_BROKEN_PIPE, EPIPE},          {ERROR_NO_DATA, EPIPE},            {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},   {ERROR_OUTOFMEMORY, ENOMEM},       {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_NEGATIVE_SEEK, EINVAL},     {ERROR_CURRENT_DIRECTORY, EACCES},
};
// A code without an errno sets errno to kUnmapped, a value the C runtime
// never uses, and is kept here.
constexpr int kUnmapped = 1000;
thread_local DWORD t_unmapped_code = 0;

// Records the calling thread's last system error; returns 0 for the caller's
// convenience.
int fail(DWORD code = GetLastError())
{
    for (const ErrnoOf& m : kErrnoOf) {
        if (m.code == code) {
            errno = m.e;
            t_unmapped_code = 0;
            return 0;
        }
    }
    errno = kUnmapped;
    t_unmapped_code = code;
    return 0;
}

// The folder part of a path, with its separator ("" for a bare name). Both
// slashes separate, and "C:" is a folder of its own.
size_t name_start(const std::string& p)
{
    const size_t sep = p.find_last_of("/\\:");
    return sep == std::string::npos ? 0 : sep + 1;
}

// Six characters for a unique name, different on every call in the process
// and between processes started at the same moment.
std::string unique_suffix()
{
    static std::atomic<uint64_t> counter{0};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t x = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                 (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // A 64-bit mix so neighbouring inputs give unrelated names.
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(6, 'a');
    for (char& c : s) {
        c = kChars[x % 36];
        x /= 36;
    }
    return s;
}

// A file's identity: the serial number of its volume and its index there.
PlatFileId id_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Opens any existing name (a folder too) only to ask about it: no access to
// the data, and no sharing conflict with whoever has it open.
HANDLE open_to_query(const char* name)
{
    return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

PlatFile plat_file_open_read(const char* name)
{
    if (!name)
        return PLAT_NO_FILE;
    // Others may read and even rewrite the file while it plays; the cache
    // manager reads ahead for a front-to-back reader. A folder fails here
    // because it needs FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesA(name);
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = EISDIR;
            t_unmapped_code = 0;
        } else {
            fail(code);
        }
    }
    return file_of(h);
}

PlatFile plat_file_create(const char* name)
{
    if (!name)
        return PLAT_NO_FILE;
    HANDLE h = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail();
    return file_of(h);
}

int64_t plat_file_read(PlatFile f, void* dest, size_t size)
{
    size_t done = 0;
    while (done < size) {
        DWORD want = static_cast<DWORD>(size - done < kMaxTransfer ? size - done : kMaxTransfer);
        DWORD got = 0;
        if (!ReadFile(handle_of(f), static_cast<char*>(dest) + done, want, &got, nullptr)) {
            // The writer of a pipe closing it is the end of the data.
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE)
                break;
            fail(code);
            return done ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

int plat_file_write(PlatFile f, const void* src, size_t size)
{
    size_t done = 0;
    while (done < size) {
        DWORD want = static_cast<DWORD>(size - done < kMaxTransfer ? size - done : kMaxTransfer);
        DWORD put = 0;
        if (!WriteFile(handle_of(f), static_cast<const char*>(src) + done, want, &put, nullptr))
            return fail();
        if (put == 0)
            return fail(ERROR_HANDLE_DISK_FULL);
        done += put;
    }
    return 1;
}

int plat_file_seek(PlatFile f, uint64_t offset)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(handle_of(f), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    // All ones is also a valid low word; only the error code tells them apart.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return fail();
    return 1;
}

int64_t plat_file_tell(PlatFile f)
{
    if (GetFileType(handle_of(f)) != FILE_TYPE_DISK)
        return -1;
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(handle_of(f), 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<DWORD>(high)) << 32 | low);
}

int64_t plat_file_size(PlatFile f)
{
    if (GetFileType(handle_of(f)) != FILE_TYPE_DISK)
        return -1;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(handle_of(f), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
}

void plat_file_close(PlatFile f)
{
    if (f != PLAT_NO_FILE)
        CloseHandle(handle_of(f));
}

int plat_file_remove(const char* name)
{
    if (!name)
        return 0;
    return DeleteFileA(name) ? 1 : fail();
}

int plat_stderr_is_terminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ? 1 : 0;
}

int plat_file_rename(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 1 : fail();
}

void plat_std_binary()
{
    // The C runtime would otherwise turn every "\n" into "\r\n" on the way
    // out and back on the way in, which breaks pictures sent through a pipe.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

const char* plat_error_text()
{
    // The C runtime reports a write into a pipe whose reader has gone as an
    // invalid argument; the system's code it keeps beside says what it was.
    const unsigned long system_code = _doserrno;
    if (errno == EINVAL && (system_code == ERROR_NO_DATA || system_code == ERROR_BROKEN_PIPE ||
                            system_code == ERROR_PIPE_NOT_CONNECTED))
        return std::strerror(EPIPE);
    if (errno == kUnmapped && t_unmapped_code != 0) {
        thread_local char text[256];
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                       t_unmapped_code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text,
                                       nullptr);
        if (n > 0) {
            // The system's sentence ends in a full stop and a line end; the
            // callers put it inside a line of their own.
            size_t len = n;
            while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r' || text[len - 1] == ' ' ||
                               text[len - 1] == '.'))
                len--;
            text[len] = '\0';
            return text;
        }
    }
    return std::strerror(errno);
}

int plat_file_id(const char* name, PlatFileId* id)
{
    if (!name)
        return 0;
    HANDLE h = open_to_query(name);
    if (h == INVALID_HANDLE_VALUE)
        return fail();
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
    if (!ok)
        fail();
    CloseHandle(h);
    if (!ok)
        return 0;
    *id = id_of(info);
    return 1;
}

int plat_std_file_id(int stream, PlatFileId* id)
{
    HANDLE h = GetStdHandle(stream == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_DISK)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    *id = id_of(info);
    return 1;
}

int plat_file_is_special(const char* name)
{
    if (!name || !*name)
        return 0;
    // Opening a named pipe, even only to ask about it, would take one of its
    // instances: the name says what it is.
    if (_strnicmp(name, "\\\\.\\pipe\\", 9) == 0)
        return 1;
    // Devices (NUL, CON, COM1) are no disk files whatever folder they are
    // named in.
    HANDLE h = open_to_query(name);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    const int special = GetFileType(h) != FILE_TYPE_DISK;
    CloseHandle(h);
    return special;
}

std::FILE* plat_temp_file_beside(const char* target, std::string* temp)
{
    // Named after the target, so a user who sees one knows whose it is. It is
    // not marked hidden: the mark would stay on the output after the rename.
    const std::string t = target;
    const size_t base = name_start(t);
    const std::string stem = t.substr(0, base) + "." + t.substr(base) + ".";
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string name = stem + unique_suffix();
        // Others may delete it while it is open: the stop request's cleanup
        // runs beside the thread that writes it.
        HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            fail(code);
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            const int e = errno;
            CloseHandle(h);
            DeleteFileA(name.c_str());
            errno = e;
            return nullptr;
        }
        std::FILE* f = _fdopen(fd, "wb");
        if (!f) {
            const int e = errno;
            _close(fd);
            DeleteFileA(name.c_str());
            errno = e;
            return nullptr;
        }
        *temp = name;
        return f;
    }
    fail(ERROR_FILE_EXISTS);
    return nullptr;
}

int plat_temp_dir_in(const char* parent, std::string* temp)
{
    std::string stem = parent;
    if (!stem.empty() && stem.back() != '/' && stem.back() != '\\' && stem.back() != ':')
        stem += '/';
    stem += ".kivo-";
    for (int attempt = 0; attempt < 100; attempt++) {
        const std::string name = stem + unique_suffix();
        if (CreateDirectoryA(name.c_str(), nullptr)) {
            *temp = name;
            return 1;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS)
            return fail(code);
    }
    return fail(ERROR_ALREADY_EXISTS);
}

int plat_dir_remove(const char* name)
{
    if (!name)
        return 0;
    return RemoveDirectoryA(name) ? 1 : fail();
}

int plat_stdio_commit(std::FILE* file)
{
    if (file == stdout)
        return std::fflush(file) == 0 && !std::ferror(file);
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    int e = errno;
    DWORD unmapped = 0;
    // Only disk files hold data the system may still write later; a device
    // or a pipe refuses the request.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (ok && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK && !FlushFileBuffers(h)) {
        ok = false;
        fail();
        e = errno;
        unmapped = t_unmapped_code;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        e = errno;
        unmapped = 0;
    }
    errno = e;
    t_unmapped_code = unmapped;
    return ok;
}

int plat_stdout_is_terminal()
{
    // A console, not any character device: NUL is one too.
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? 1 : 0;
}

int plat_read_stdin(std::vector<uint8_t>* out)
{
    out->clear();
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return fail(ERROR_INVALID_HANDLE);
    uint8_t chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD code = GetLastError();
            // The writer of a pipe closing it is the end of the data.
            if (code == ERROR_BROKEN_PIPE)
                return 1;
            return fail(code);
        }
        if (got == 0)
            return 1;
        out->insert(out->end(), chunk, chunk + got);
    }
}

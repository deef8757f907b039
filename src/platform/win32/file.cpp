#include "platform/file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <cstdio>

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

} // namespace

PlatFile plat_file_open_read(const char* name)
{
    if (!name)
        return PLAT_NO_FILE;
    // Others may read and even rewrite the file while it plays; the cache
    // manager reads ahead for a front-to-back reader. A folder fails here
    // because it needs FILE_FLAG_BACKUP_SEMANTICS.
    return file_of(CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

PlatFile plat_file_create(const char* name)
{
    if (!name)
        return PLAT_NO_FILE;
    return file_of(
        CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

int64_t plat_file_read(PlatFile f, void* dest, size_t size)
{
    size_t done = 0;
    while (done < size) {
        DWORD want = static_cast<DWORD>(size - done < kMaxTransfer ? size - done : kMaxTransfer);
        DWORD got = 0;
        if (!ReadFile(handle_of(f), static_cast<char*>(dest) + done, want, &got, nullptr)) {
            // The writer of a pipe closing it is the end of the data.
            if (GetLastError() == ERROR_BROKEN_PIPE)
                break;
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
        if (!WriteFile(handle_of(f), static_cast<const char*>(src) + done, want, &put, nullptr) || put == 0)
            return 0;
        done += put;
    }
    return 1;
}

int plat_file_seek(PlatFile f, uint64_t offset)
{
    LONG high = static_cast<LONG>(offset >> 32);
    DWORD low = SetFilePointer(handle_of(f), static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    // All ones is also a valid low word; only the error code tells them apart.
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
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
    return name && DeleteFileA(name) ? 1 : 0;
}

int plat_stderr_is_terminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) ? 1 : 0;
}

int plat_file_rename(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

void plat_std_binary()
{
    // The C runtime would otherwise turn every "\n" into "\r\n" on the way
    // out and back on the way in, which breaks pictures sent through a pipe.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

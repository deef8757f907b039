// Files: the only place that opens, reads and positions operating-system files.
#pragma once
#include <cstddef>
#include <cstdint>

// An open file as the system knows it: a descriptor on POSIX systems, a
// handle on Windows (both fit a pointer-sized integer). PLAT_NO_FILE is the
// value of a file that is not open (-1 is also Windows' invalid handle).
typedef intptr_t PlatFile;
constexpr PlatFile PLAT_NO_FILE = -1;

// Opens an existing file for sequential reading; PLAT_NO_FILE on failure.
PlatFile plat_file_open_read(const char* name);
// Creates (or truncates) a file for writing; PLAT_NO_FILE on failure.
PlatFile plat_file_create(const char* name);
// Reads up to size bytes; returns the count read (0 at the end), -1 on error.
// Short reads only happen at the end of the file or on error.
int64_t plat_file_read(PlatFile f, void* dest, size_t size);
// Writes all size bytes; returns 1 on success, 0 on failure.
int plat_file_write(PlatFile f, const void* src, size_t size);
// Moves to an absolute offset; returns 1 on success.
int plat_file_seek(PlatFile f, uint64_t offset);
// The current offset of the file pointer, or -1 when it has none (a pipe).
int64_t plat_file_tell(PlatFile f);
// The size of the file in bytes, or -1 when it is unknown.
int64_t plat_file_size(PlatFile f);
void plat_file_close(PlatFile f);
// Removes a file by name (used to drop partial outputs); 1 on success.
int plat_file_remove(const char* name);
// Whether the process's standard error goes to a terminal (progress lines).
int plat_stderr_is_terminal();
// Renames a file, replacing any file of the new name; 1 on success.
int plat_file_rename(const char* from, const char* to);
// Puts standard input and output in binary mode (no line-end translation).
void plat_std_binary();

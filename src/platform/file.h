// Files: the only place that opens, reads and positions operating-system files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An open file as the system knows it (a descriptor here). PLAT_NO_FILE is
// the value of a file that is not open.
typedef int PlatFile;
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

// The reason of the last failed system call on the calling thread, as the
// system words it ("No space left on device"): the call of this file, or the
// stdio write or close, that just failed. Ask right after the failure.
const char* plat_error_text();

// What identifies a file whatever name it is reached by (device and inode
// here; a volume and file index elsewhere). Two names, or a name and a
// standard stream, are the same file exactly when their identities are equal.
struct PlatFileId {
    uint64_t device;
    uint64_t node;
    bool operator==(const PlatFileId&) const = default;
};
// 1 with *id set when name exists (a file or a folder), else 0.
int plat_file_id(const char* name, PlatFileId* id);
// 1 with *id set when standard input (stream 0) or standard output (1) is a
// file on disk, else 0 (a terminal, a pipe, a closed stream).
int plat_std_file_id(int stream, PlatFileId* id);

// 1 when name exists and is neither a regular file nor a folder: a device
// (/dev/null), a pipe or a socket. Such an output is written where it is;
// renaming a temporary over it or removing it would destroy it.
int plat_file_is_special(const char* name);

// Outputs written under a temporary name and renamed into place at the end,
// so no half-written file ever has the final name.
//
// Creates a new, empty file with a unique name in the folder of target and
// opens it for binary writing with stdio; its name goes to *temp. Null on
// failure (reason in plat_error_text).
std::FILE* plat_temp_file_beside(const char* target, std::string* temp);
// Creates a new folder with a unique name inside the folder parent ("" is the
// current folder); its name goes to *temp. 1 on success.
int plat_temp_dir_in(const char* parent, std::string* temp);
// Removes an empty folder; 1 on success.
int plat_dir_remove(const char* name);
// Flushes a stdio stream, makes the system write its data to the disk and
// closes it (closed even when something fails). 1 when every byte reached
// the file. Standard output is flushed, not closed.
int plat_stdio_commit(std::FILE* file);

// Standard streams.
int plat_stdout_is_terminal();
// Puts standard input and output in binary mode (no line-end translation).
void plat_std_binary();
// Reads all of standard input; 1 on success (0 with the reason in
// plat_error_text).
int plat_read_stdin(std::vector<uint8_t>* out);

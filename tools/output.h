// The files a kivo command writes. Every output is written under a temporary
// name beside its final name (a folder of pictures into a temporary folder)
// and takes its final name only when the whole command has succeeded:
// outputs_commit renames them all into place. A failure (outputs_discard),
// Ctrl-C or a termination request removes the temporaries instead, so no
// half-written file is ever left and a file of the same name is kept until
// the new one is complete. The name "-" is standard output.
//
// Main thread only, except the stop cleanup, which reads the table of
// temporaries from a signal handler.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One named file on the command line: the option that names it (or "input")
// and the name as given.
struct NamedPath {
    std::string option;
    std::string path;
};

// Before anything is written: refuses (with a message, false) an output that
// is the same file as an input or as another output, compared by device and
// inode (not by name), and two outputs to standard output. Empty paths are
// ignored.
bool outputs_check(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs);

// Starts an output file; null (with a message) on failure. "-" gives stdout.
std::FILE* output_open(const std::string& path);
// Reports, once per output, why a write to it failed; call right after the
// failing write. Always returns false.
bool output_failed(std::FILE* file);
// The final name of an output that output_open or output_dir_file opened.
const std::string& output_name(std::FILE* file);

// Starts a folder of numbered pictures; -1 (with a message) on failure.
int output_dir_open(const std::string& path);
// Opens picture n (1-based) of a folder: NAME-NNNNNN.png; null with a message.
std::FILE* output_dir_file(int dir, uint32_t n);
// Completes a picture opened by output_dir_file; false with a message.
bool output_dir_file_close(std::FILE* file);

// Completes every output: flushes and closes them all, then renames each into
// place. On any failure prints the reason, removes what is left and returns
// false.
bool outputs_commit();
// Removes every temporary (the command failed).
void outputs_discard();

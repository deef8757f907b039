// Runs the kivo tool built with the tests (its path comes from KIVO_TOOL),
// through the system's command shell: sh on POSIX systems, cmd on Windows.
#pragma once
#include <string>

struct ToolResult {
    int exit_code;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs `kivo ARGS` through the shell; args are passed as written.
ToolResult run_tool(const std::string& args);

// Runs a command line through the shell; returns the exit code (-1 when the
// command did not end normally).
int run_shell(const std::string& command);

// A path quoted for the shell.
std::string shell_quote(const std::string& path);
// The shell's name for the null device.
const char* shell_null();

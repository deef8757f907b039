// Runs the kivo tool built with the tests.
#pragma once
#include <string>

// The tool every test runs: KIVO_TOOL when set (the sanitizer and no-SIMD
// runs point it at their own build), else the tool built with these tests.
// Never a kivo found on the path.
std::string kivo_tool_path();

struct ToolResult {
    int exit_code;   // -1 when the process did not exit normally
    std::string out; // standard output
    std::string err; // standard error
};

// Runs `kivo ARGS` through the shell; args are passed as written.
ToolResult run_tool(const std::string& args);
// Runs a shell script in which "$KIVO_TOOL" is the tool, capturing its
// standard output and error (pipes, redirections, limits, signals). The
// shell is sh, and cmd on Windows: past "$KIVO_TOOL", a script is written
// in the syntax of the one it runs on.
ToolResult run_shell(const std::string& script);

// A path quoted for the shell.
std::string shell_quote(const std::string& path);
// The script line that moves into a folder, ending the script with status 99
// when that fails.
std::string shell_cd(const std::string& dir);

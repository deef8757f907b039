// Runs the kivo tool built with the tests (its path comes from KIVO_TOOL).
#pragma once
#include <string>

struct ToolResult {
    int exit_code;   // -1 when the process did not exit normally
    std::string out; // standard output
    std::string err; // standard error
};

// Runs `kivo ARGS` through the shell; args are passed as written.
ToolResult run_tool(const std::string& args);
// Runs a shell script in which "$KIVO_TOOL" is the tool, capturing its
// standard output and error (pipes, redirections, limits, signals).
ToolResult run_shell(const std::string& script);

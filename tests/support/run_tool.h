// Runs the kivo tool built with the tests (its path comes from KIVO_TOOL).
#pragma once
#include <string>

struct ToolResult {
    int exit_code;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs `kivo ARGS` through the shell; args are passed as written.
ToolResult run_tool(const std::string& args);

// Runs the kivo tool built with the tests.
#pragma once
#include <string>

// The tool every test runs: KIVO_TOOL when set (the sanitizer and no-SIMD
// runs point it at their own build), else the tool built with these tests.
// Never a kivo found on the path.
std::string kivo_tool_path();

struct ToolResult {
    int exit_code;
    std::string out; // standard output
    std::string err; // standard error
};

// Runs `kivo ARGS` through the shell; args are passed as written.
ToolResult run_tool(const std::string& args);

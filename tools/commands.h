// The kivo tool's commands. Each command lives in its own source file and
// registers itself with KIVO_COMMAND, so adding one needs no edit elsewhere.
#pragma once
#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Sets up one subcommand: options go on sub, and run is called after parsing;
// its result is the process exit code.
struct ToolCommand {
    const char* name;
    const char* summary;
    std::function<std::function<int()>(CLI::App& sub)> setup;
};

std::vector<ToolCommand>& tool_commands();

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(ToolCommand command) { tool_commands().push_back(std::move(command)); }
};

#define KIVO_COMMAND(ident, name, summary, ...) \
    static ToolCommandRegistrar ident##_registrar{ToolCommand{name, summary, __VA_ARGS__}}

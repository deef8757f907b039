// kivo: inspect, decode and make Kivo videos.
#include "commands.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdio>

std::vector<ToolCommand>& tool_commands()
{
    static std::vector<ToolCommand> commands;
    return commands;
}

int main(int argc, char** argv)
{
    plat_std_binary();
    CLI::App app{"kivo: inspect, decode and make Kivo videos"};
    app.require_subcommand(1);
    // The same command lines everywhere: CLI11 would read "/name" as an
    // option on Windows, but here it is a path (the subcommands inherit this).
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "kivo 0.1.0");

    std::vector<ToolCommand> commands = tool_commands();
    std::sort(commands.begin(), commands.end(),
              [](const ToolCommand& a, const ToolCommand& b) { return std::string(a.name) < b.name; });
    std::function<int()> run;
    for (const ToolCommand& command : commands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        auto action = command.setup(*sub);
        sub->callback([&run, action] { run = action; });
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return run ? run() : 0;
}

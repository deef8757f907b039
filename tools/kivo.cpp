// kivo: inspect, decode and make Kivo videos.
#include "commands.h"
#include "options.h"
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
    // Standard output carries the same bytes on every system: no line-end
    // translation of the text either.
    plat_std_binary();
    CLI::App app{"kivo: inspect, decode and make Kivo videos"};
    app.require_subcommand(1);
    // The same command lines everywhere: CLI11 would read "/name" as an
    // option on Windows, but here it is a path (the subcommands inherit this).
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "kivo " KIVO_PROJECT_VERSION);
    app.footer("Exit codes: 0 done, 1 failed (nothing written), 2 partial but valid output (a file cut short).\n"
               "kivo COMMAND --help lists the options of a command.");

    std::vector<ToolCommand> commands = tool_commands();
    std::sort(commands.begin(), commands.end(),
              [](const ToolCommand& a, const ToolCommand& b) { return std::string(a.name) < b.name; });
    std::vector<std::string> names;
    std::function<int()> run;
    for (const ToolCommand& command : commands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        auto action = command.setup(*sub);
        sub->callback([&run, action] { run = action; });
        names.push_back(command.name);
    }
    if (argc > 1 && argv[1][0] != '-' && std::find(names.begin(), names.end(), argv[1]) == names.end()) {
        const std::string nearest = nearest_name(argv[1], names);
        std::string known;
        for (const std::string& n : names)
            known += (known.empty() ? "" : ", ") + n;
        if (nearest.empty())
            std::fprintf(stderr, "kivo: unknown command '%s' (the commands are %s)\n", argv[1], known.c_str());
        else
            std::fprintf(stderr, "kivo: unknown command '%s'; did you mean '%s'?\n", argv[1], nearest.c_str());
        return 1;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e); // --help, --version
    } catch (const CLI::ParseError& e) {
        std::string command;
        for (const CLI::App* sub : app.get_subcommands())
            command = sub->get_name();
        std::fprintf(stderr, "kivo: %s\n(kivo %s%s--help lists the options)\n", parse_error_text(e).c_str(),
                     command.c_str(), command.empty() ? "" : " ");
        return 1;
    }
    return run ? run() : 0;
}

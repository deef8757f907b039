#include "run_tool.h"

#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

std::string kivo_tool_path()
{
    const char* tool = std::getenv("KIVO_TOOL");
    return tool && *tool ? tool : KIVO_TOOL_BUILT;
}

ToolResult run_shell(const std::string& script)
{
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err"), body = dir.file("script");
    {
        std::FILE* f = std::fopen(body.c_str(), "w");
        std::fputs(("KIVO_TOOL='" + kivo_tool_path() + "'\n").c_str(), f);
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const std::string command = "sh " + body + " >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    ToolResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto text = [](const std::string& path) {
        std::vector<uint8_t> bytes = read_file_bytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    r.out = text(out);
    r.err = text(err);
    return r;
}

ToolResult run_tool(const std::string& args)
{
    return run_shell("\"$KIVO_TOOL\" " + args + "\n");
}

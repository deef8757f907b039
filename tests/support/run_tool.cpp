#include "run_tool.h"

#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

int run_shell(const std::string& command)
{
#if defined(_WIN32)
    // cmd /c drops the first and the last quote of a line that starts with
    // one; an extra pair keeps the command's own quotes. cmd hands back the
    // program's exit code itself.
    return std::system(("\"" + command + "\"").c_str());
#else
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string shell_quote(const std::string& path)
{
#if defined(_WIN32)
    return "\"" + path + "\"";
#else
    return "'" + path + "'";
#endif
}

const char* shell_null()
{
#if defined(_WIN32)
    return "NUL";
#else
    return "/dev/null";
#endif
}

ToolResult run_tool(const std::string& args)
{
    const char* tool = std::getenv("KIVO_TOOL");
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    ToolResult r;
    r.exit_code = run_shell(shell_quote(tool ? tool : "kivo") + " " + args + " >" + shell_quote(out) + " 2>" +
                            shell_quote(err));
    auto text = [](const std::string& path) {
        std::vector<uint8_t> bytes = read_file_bytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    r.out = text(out);
    r.err = text(err);
    return r;
}

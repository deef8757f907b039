#include "run_tool.h"

#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

ToolResult run_tool(const std::string& args)
{
    const char* tool = std::getenv("KIVO_TOOL");
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
    const std::string command = std::string(tool ? tool : "kivo") + " " + args + " >" + out + " 2>" + err;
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

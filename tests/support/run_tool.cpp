#include "run_tool.h"

#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

std::string kivo_tool_path()
{
    const char* tool = std::getenv("KIVO_TOOL");
    return tool && *tool ? tool : KIVO_TOOL_BUILT;
}

std::string shell_quote(const std::string& path)
{
#if defined(_WIN32)
    return "\"" + path + "\"";
#else
    return "'" + path + "'";
#endif
}

std::string shell_cd(const std::string& dir)
{
#if defined(_WIN32)
    // Wine's cmd runs both sides of && and ||: the status is tested apart.
    return "cd /d " + shell_quote(dir) + "\nif errorlevel 1 exit /b 99\n";
#else
    return "cd " + shell_quote(dir) + " || exit 99\n";
#endif
}

ToolResult run_shell(const std::string& script)
{
    TempDir dir;
    const std::string out = dir.file("out"), err = dir.file("err");
#if defined(_WIN32)
    // A batch file for cmd. The tool is named as sh would name it; cmd's
    // spelling of the variable replaces that.
    std::string body_text = "@echo off\r\nset \"KIVO_TOOL=" + kivo_tool_path() + "\"\r\n";
    for (size_t at = 0; at < script.size();) {
        static const std::string sh_tool = "\"$KIVO_TOOL\"";
        if (script.compare(at, sh_tool.size(), sh_tool) == 0) {
            body_text += "\"%KIVO_TOOL%\"";
            at += sh_tool.size();
        } else {
            body_text += script[at] == '\n' ? std::string("\r\n") : std::string(1, script[at]);
            at++;
        }
    }
    // The status of the script is that of its last command, as with sh; a
    // script without a final line break must not run into the exit line.
    if (!script.empty() && script.back() != '\n')
        body_text += "\r\n";
    body_text += "exit /b %errorlevel%\r\n";
    const std::string body = dir.file("script.cmd");
    // cmd /c drops the first and the last quote of a line that starts with
    // one; the outer pair keeps the command's own quotes.
    std::string command = "\"";
    command += shell_quote(body) + " >" + shell_quote(out) + " 2>" + shell_quote(err) + "\"";
#else
    std::string body_text = "KIVO_TOOL=" + shell_quote(kivo_tool_path()) + "\n" + script;
    const std::string body = dir.file("script");
    const std::string command = "sh " + body + " >" + out + " 2>" + err;
#endif
    {
        std::FILE* f = std::fopen(body.c_str(), "wb");
        std::fputs(body_text.c_str(), f);
        std::fclose(f);
    }
    int status = std::system(command.c_str());
    ToolResult r;
#if defined(_WIN32)
    // cmd hands back the status itself.
    r.exit_code = status;
#else
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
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

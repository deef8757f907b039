/*
 * Starts the player, or another program, through the shell with headless SDL drivers and a fresh
 * scratch profile folder. Standard output and error go to files in that folder, which are read
 * back and returned with the exit code. The timeout wrapper ends a hung run after 60 seconds.
 */
#include "player_run.h"

#include "fixtures.h"

#include <cstdlib>
#include <sys/wait.h>

std::string kivoplay_path()
{
    // KIVOPLAY in the environment overrides the built-in KIVOPLAY_PATH.
    const char* path = std::getenv("KIVOPLAY");
    return path ? path : KIVOPLAY_PATH;
}

PlayerRun run_program(const std::string& program, const std::string& args, const std::string& env,
                      const std::string& dir)
{
    TempDir scratch;
    const std::string out = scratch.file("out"), err = scratch.file("err");
    // The cd runs only when dir is given. The scratch folder doubles as the profile folder through
    // XDG_CONFIG_HOME.
    const std::string command = (dir.empty() ? "" : "cd " + dir + " && ") + "XDG_CONFIG_HOME=" + scratch.path() +
                                " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + env + " timeout 60 " +
                                program + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    auto text = [](const std::string& path) {
        const std::vector<uint8_t> bytes = read_file_bytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    // The output files are read in the return statement, before scratch is destroyed. The exit
    // code is -1 when the shell did not exit normally, as when it is killed by a signal.
    return PlayerRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
}

PlayerRun run_player(const std::string& args, const std::string& env, const std::string& dir)
{
    return run_program(kivoplay_path(), args, env, dir);
}

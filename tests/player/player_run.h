// Runs the real kivoplay (the one built with the tests, or KIVOPLAY) or a program made
// from it, headless unless the caller's environment says otherwise.
#pragma once
#include <string>

struct PlayerRun {
    int exit_code;
    std::string out; // standard output
    std::string err; // standard error
};

std::string kivoplay_path();
// Runs `program ARGS` (shell text) with the offscreen video driver, the
// dummy sound driver and a fresh profile folder; env adds VAR=value
// settings, dir is where it runs (default: the current folder).
PlayerRun run_program(const std::string& program, const std::string& args, const std::string& env = "",
                      const std::string& dir = "");
PlayerRun run_player(const std::string& args, const std::string& env = "", const std::string& dir = "");

// kivoplay: plays Kivo videos in a window. The command line is the built-in
// line of this program's image followed by the arguments; see the help
// (any unknown switch shows it).
#include "display/blit.h"
#include "platform/desktop.h"
#include "platform/profile.h"
#include "platform/stop.h"
#include "platform/window.h"
#include "player/messages.h"
#include "player/options.h"
#include "player/player.h"
#include "player/site.h"
#include "player/source.h"
#include "player/version_check.h"

#include <string_view>

namespace {

int help()
{
    player_message("Kivo Video Player Help", opt_help_text(), PLAT_BOX_INFORMATION);
    return 1;
}

int check_version()
{
    if (!version_check_due())
        return 0;
    PlatDate today;
    plat_local_date(&today);
    return version_check_prompt(today);
}

// The forms people type to ask for the help, whatever their system's habit.
bool asks_for_help(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "/?" || a == "-?" || a == "-h" || a == "--help")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Ctrl-C and a termination request end the player as they end any
    // program (the shell sees the signal), also while a message box waits:
    // the windowing layer would otherwise turn them into a plain close, or,
    // inside a box, into nothing at all. Nothing is left to clean up.
    plat_on_stop(nullptr);
    if (asks_for_help(argc, argv))
        return help();
    char args[CMD_LINE_SIZE], line[CMD_LINE_SIZE];
    if (!cmd_join_args(argc - 1, argv + 1, args, sizeof args) || !cmd_assemble(line, player_builtin_area(), args))
        return help();
    opt_cancel_negated(line);
    char quick_play[CMD_QUICK_PLAY_SIZE + 1] = "";
    if (opt_wants_profile(line))
        plat_profile_read(PROFILE_SECTION, "KivoQuickPlay", "", quick_play, sizeof quick_play);
    PlatScreenInfo screen;
    plat_screen_info(&screen);

    static Player player;
    if (opt_parse_all(line, &player.options, OptEnvironment{screen.width, screen.height, quick_play}) != OPT_OK)
        return help();
    const PlayerOptions& o = player.options;
    if (o.display_width)
        blit_request_display_mode(static_cast<int>(o.display_width), static_cast<int>(o.display_height),
                                  static_cast<int>(o.display_depth));
    player.version_check = check_version;
    return player_run(&player, line);
}

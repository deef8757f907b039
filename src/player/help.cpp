// The help text: the first line names the program and carries our notice.
// The /Z and /B lines name the platform's own machinery.
#include "player/options.h"

#include "platform/texts.h"

#include <cstdio>

namespace {

// The opening of the help text; the adjacent literal KIVO_PROJECT_VERSION is joined into it at
// compile time, so the version in the first line comes from the build.
const char* const kHead =
    "KivoPlay  V 1.5x - Kivo Video Player, built from the Kivo project's own sources (Kivo " KIVO_PROJECT_VERSION ")\n"
    "  SYNTAX: KivoPlay <Kivo1 Kivo2 ...> [/Switches]:\n"
    "    /P  \t- Preload the entire Kivo video into memory.\n"
    "    /L##\t- Loop the animation (just/L for infinite).\n"
    "    /F#.#\t- Use this frame rate (just /F for fast).\n"
    "    /T##\t- Play the specified sound track.\n";
// The switches that follow the platform's sound-switch line and come before its style-switch line;
// each line pairs a switch with its meaning after a tab.
const char* const kMiddle =
    "    /S  \t- Show the playback summary when finished.\n"
    "    /X##\t- Specifies the X coordinate of the playback.\n"
    "    /Y##\t- Specifies the Y coordinate of the playback.\n"
    "    /W#.#\t- Stretch to this width in pixels (can be slow). Use negative numbers for\n"
    "         \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1').\n"
    "    /H#.#\t- Stretch to this height in pixels (can be slow).\n"
    "    /R   \t- Fill the screen with a black background.\n"
    "    /C   \t- Hide the cursor when in the Kivo window.\n"
    "    /M##\t- Simulate this read speed (in bytes/second).\n"
    "    /E##\t- Specified the amount of memory for read buffering.\n"
    "    /G  \t- Don't load the read buffer when opening the Kivo (faster opening).\n"
    "    /K  \t- Do not use multi-threaded device reading.\n"
    "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\n"
    "    /N  \t- Never skip frames when falling behind.\n"
    "    /Q  \t- Show run-time playback statistics.\n"
    "    /J  \t- Don't pause the video when the focus is lost.\n"
    "    /I# \t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.\n"
    "    /A##\t- Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width doubled,\n"
    "        \t    4=2x width and height doubled, 5=2x width and height interlaced,\n"
    "        \t    6=1x height interlaced, 7=force none. Add 100 for grayscale, 1000 to show alpha.\n"
    "    /D##\t- Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,\n"
    "        \t    6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,\n"
    "        \t    12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,\n"
    "        \t    100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least\n"
    "        \t    high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),\n"
    "        \t    and 600 for true-color only (32, then 24).\n";

// The keys, after the switches.
const char* const kKeys =
    "  KEYS: Space pause, Enter next frame, Backspace frame before, . next file,\n"
    "    , previous file, Esc quit,\n"
    "    Left/Right 5 s back/ahead, Down/Up and PgDn/PgUp 60 s, Home start,\n"
    "    9/0 and keypad -/+ volume, M mute, F or double click full screen,\n"
    "    O keep the position line on screen.\n";

} // namespace

// Builds the full help text on the first call and hands back the same buffer on every later call.
const char* opt_help_text()
{
    // Zero-initialised as a static, so its first byte tells whether the text was built; snprintf
    // cuts the text short at 4095 characters rather than overrunning.
    static char text[4096];
    if (!text[0]) {
        // The platform's own texts supply the /Z and /B lines, slotted between the fixed pieces in
        // order: head, sound switch, middle, style switch, keys.
        const PlatTexts& t = plat_texts();
        std::snprintf(text, sizeof text, "%s%s%s%s%s", kHead, t.help_sound_switch, kMiddle, t.help_style_switch,
                      kKeys);
    }
    // The caller must not free or change this; it lives for the whole run.
    return text;
}

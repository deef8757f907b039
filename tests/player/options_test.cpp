/*
 * Checks the player's command-line handling. The parse helper pads a built-in switch area, joins
 * it with the user's arguments, strips cancelled switches and then parses, so only the names to
 * play remain in the line. Other tests cover the helpers one at a time: fraction parsing and
 * reduction, argument joining and quoting, name splitting, extension lookup, stretch sizes and the
 * help text. Every parse sees a 1280 x 1024 screen, which is where the default screen size comes
 * from.
 */
#include "base/flags.h"
#include "player/options.h"
#include "platform/texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Everything one parse produces: the verdict, the filled options and the line as the parser left
// it.
struct Parsed {
    OptResult result;
    PlayerOptions o;
    std::string rest; // what is left of the line: the names
};

// Follows the player's own steps. The built-in text is padded with '~' to exactly
// CMD_BUILTIN_SIZE, and cmd_assemble treats that padding as filler. Negated switches are cancelled
// before parsing, so a '/-C' in the arguments removes a '/C' from the built-in area. quick_play
// stands for the profile's quick-play switches.
Parsed parse(const std::string& builtin, const std::string& args, const char* quick_play = nullptr)
{
    char line[CMD_LINE_SIZE];
    std::string area = builtin + std::string(CMD_BUILTIN_SIZE - builtin.size(), '~');
    // Assembly must succeed here; only the overlong-line test expects cmd_assemble to return 0.
    EXPECT_EQ(cmd_assemble(line, area.c_str(), args.c_str()), 1);
    opt_cancel_negated(line);
    Parsed p;
    p.result = opt_parse_all(line, &p.o, OptEnvironment{1280, 1024, quick_play});
    // opt_parse_all removes the switches it consumes, so the names are whatever text is left.
    p.rest = line;
    return p;
}

Parsed parse(const std::string& args)
{
    return parse("", args);
}

// A bare name gives the defaults: one loop, -1 for an unset rate and buffer size, -3000 for an
// unset position, and the screen size from the environment.
TEST(PlayerOptions, Defaults)
{
    Parsed p = parse(" clip");
    ASSERT_EQ(p.result, OPT_OK);
    EXPECT_EQ(p.o.loop_count, 1);
    EXPECT_EQ(p.o.force_rate_num, -1);
    EXPECT_EQ(p.o.force_rate_den, -1);
    EXPECT_EQ(p.o.io_buffer_size, -1);
    EXPECT_EQ(p.o.pos_x, -3000);
    EXPECT_EQ(p.o.pos_y, -3000);
    EXPECT_EQ(p.o.screen_width, 1280);
    EXPECT_EQ(p.o.screen_height, 1024);
    EXPECT_EQ(p.o.open_flags, 0u);
    EXPECT_EQ(p.o.blit_flags, 0u);
    EXPECT_EQ(p.rest, " clip");
}

// A bare /L means 0 loops. The switch ignores case and needs no space before it, as " a/L3" shows.
TEST(PlayerOptions, LoopSwitch)
{
    const struct {
        const char* args;
        int32_t loops;
    } cases[] = {{" a", 1}, {" a /L", 0}, {" a /l", 0}, {" a /L0", 0}, {" a /l3", 3}, {" a/L3", 3}};
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.result, OPT_OK) << c.args;
        EXPECT_EQ(p.o.loop_count, c.loops) << c.args;
    }
}

// A decimal becomes a fraction over a power of ten and is then reduced: 29.97 gives 2997/100, and
// 12.50 gives 1250/100, which reduces to 25/2. A ';' separates numerator and denominator, so
// 30;1.001 gives 30000/1001. A bare /F stores 0/0 but still sets OPEN_FRAME_RATE.
TEST(PlayerOptions, FrameRateFractions)
{
    const struct {
        const char* args;
        int32_t num, den;
        bool flag;
    } cases[] = {
        {" a", -1, -1, false},          {" a /F", 0, 0, true},        {" a /F29.97", 2997, 100, true},
        {" a /f30;1.001", 30000, 1001, true}, {" a /F-5", -5, 1, true}, {" a /F25", 25, 1, true},
        {" a /F12.50", 25, 2, true},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.result, OPT_OK) << c.args;
        EXPECT_EQ(p.o.force_rate_num, c.num) << c.args;
        EXPECT_EQ(p.o.force_rate_den, c.den) << c.args;
        EXPECT_EQ((p.o.open_flags & OPEN_FRAME_RATE) != 0, c.flag) << c.args;
    }
}

// The returned pointer is one past the last character used. Parsing stops at a space or '/', and a
// ';' with no number after it is not used, so "4;x" uses one character. A zero denominator is
// dropped, so "3;0" gives 3/1, and "6;4" is reduced to 3/2.
TEST(PlayerOptions, ParseFractionStopsAfterItsText)
{
    const struct {
        const char* text;
        int32_t num, den;
        size_t used;
    } cases[] = {
        {"29.97 x", 2997, 100, 5}, {"30;1.001/s", 30000, 1001, 8}, {".5", 1, 2, 2},   {"x", 0, 1, 0},
        {"4;x", 4, 1, 1},          {"-2.5", -5, 2, 4},             {"3;0", 3, 1, 3}, {"6;4", 3, 2, 3},
    };
    for (const auto& c : cases) {
        // 99 shows any part the parser failed to write.
        int32_t num = 99, den = 99;
        const char* end = opt_parse_fraction(c.text, &num, &den);
        EXPECT_EQ(num, c.num) << c.text;
        EXPECT_EQ(den, c.den) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
    }
    // Reduction divides both parts by their common divisor and keeps the sign on the numerator:
    // -12/18 divided by 6 gives -2/3.
    int32_t n = 12, d = 0;
    opt_reduce_fraction(&n, &d);
    EXPECT_EQ(n, 12) << "nothing happens when either part is 0";
    n = -12, d = 18;
    opt_reduce_fraction(&n, &d);
    EXPECT_EQ(n, -2);
    EXPECT_EQ(d, 3);
}

TEST(PlayerOptions, SwitchesSetTheirFields)
{
    // Switches may be glued together, as in /P/G/K/N. /T, /M, /E, /U, /X, /Y, /# and /B take
    // numbers, and a negative number is accepted for /Y.
    Parsed p = parse(" a /P/G/K/N /Z /S /Q /J /C /T3 /M50000 /E65536 /U6 /X10 /Y-20 /#77 /B2");
    ASSERT_EQ(p.result, OPT_OK) << p.rest;
    EXPECT_EQ(p.o.open_flags, OPEN_PRELOAD | OPEN_NO_FILL | OPEN_NO_THREAD | OPEN_NO_SKIP | OPEN_TRACKS |
                                  OPEN_SIMULATE | OPEN_IO_SIZE);
    EXPECT_EQ(p.o.use_waveout + p.o.show_summary + p.o.show_stats + p.o.keep_playing_unfocused + p.o.hide_cursor,
              5);
    EXPECT_EQ(p.o.track_id, 3);
    EXPECT_EQ(p.o.read_speed, 50000);
    EXPECT_EQ(p.o.io_buffer_size, 65536);
    EXPECT_EQ(p.o.disabled_controls, 6);
    EXPECT_EQ(p.o.pos_x, 10);
    EXPECT_EQ(p.o.pos_y, -20);
    EXPECT_EQ(p.o.parent_window, 77);
    EXPECT_EQ(p.o.blit_flags, 2u);
    // Trimming the spaces left behind by the removed switches leaves only the name.
    cmd_trim(p.rest.data());
    EXPECT_STREQ(p.rest.c_str(), "a");
}

TEST(PlayerOptions, WindowStyleAndDisplayOptions)
{
    // The hundreds of /I set always-on-top and the rest is the window style, so 101 means style 1
    // on top. /R sets the black background, and with it the style reads 2 even after /I0.
    Parsed p = parse(" a /I101");
    EXPECT_EQ(p.o.topmost, 1);
    EXPECT_EQ(p.o.window_style, 1);
    p = parse(" a /R /I0");
    EXPECT_EQ(p.o.black_background, 1);
    EXPECT_EQ(p.o.window_style, 2);

    // /A packs several settings into one number: 1105 sets alpha, gray and scale 5, and also fills
    // copy_flags. A scale above 7 is capped at 7, as with 9.
    p = parse(" a /A1105");
    EXPECT_EQ(p.o.open_flags, OPEN_ALPHA | OPEN_GRAY | (5u << OPEN_SCALE_SHIFT));
    EXPECT_EQ(p.o.copy_flags, 0x100800u);
    p = parse(" a /A9");
    EXPECT_EQ(p.o.open_flags, 7u << OPEN_SCALE_SHIFT);
    p = parse(" a /A2003");
    EXPECT_EQ(p.o.open_flags, 7u << OPEN_SCALE_SHIFT) << "2003 is neither alpha nor gray; the rest is capped";
}

// Each valid /D number picks a width, height and depth, replaces the screen width with the chosen
// width and sets BLIT_DISPLAY_MODE. Numbers outside the tables, including negative ones, make the
// parse ask for help.
TEST(PlayerOptions, DisplayModeTables)
{
    const struct {
        const char* args;
        OptResult result;
        uint32_t width, height, depth;
    } cases[] = {
        {" a /D8", OPT_OK, 640, 480, 16},       {" a /D113", OPT_OK, 1280, 1024, 24},
        {" a /D209", OPT_OK, 800, 600, 32},     {" a /D301", OPT_OK, 320, 200, 8},
        {" a /D410", OPT_OK, 960, 720, DEPTH_HIGH_COLOUR_AT_LEAST},
        {" a /D611", OPT_OK, 1024, 768, DEPTH_TRUE_COLOUR_ONLY},
        {" a /D14", OPT_HELP, 0, 0, 0},         {" a /D100", OPT_HELP, 0, 0, 0},
        {" a /D701", OPT_HELP, 0, 0, 0},        {" a /D-8", OPT_HELP, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.result, c.result) << c.args;
        if (c.result != OPT_OK)
            continue;
        EXPECT_EQ(p.o.display_width, c.width) << c.args;
        EXPECT_EQ(p.o.display_height, c.height) << c.args;
        EXPECT_EQ(p.o.display_depth, c.depth) << c.args;
        EXPECT_EQ(p.o.screen_width, static_cast<int32_t>(c.width)) << c.args;
        EXPECT_EQ(p.o.blit_flags, BLIT_DISPLAY_MODE) << c.args;
    }
}

// Anything the parser cannot consume gives OPT_HELP instead of playback. A switch may appear only
// once, whether bare or with a number.
TEST(PlayerOptions, LeftoversBringUpTheHelp)
{
    const char* cases[] = {
        "",               // nothing to play
        "   ",            //
        " a /V",          // unknown switch
        " a /s /s",       // repeated switch
        " a /T",          // number switch without its number
        " a/b.kiv",       // a slash outside quotes
        " a /L2 /L",      // the bare form left after the number form
    };
    for (const char* args : cases)
        EXPECT_EQ(parse(args).result, OPT_HELP) << '"' << args << '"';
    EXPECT_EQ(parse(" a /-").result, OPT_OK) << "a \"/-\" at the end is cut off";
    EXPECT_EQ(parse(" \"dir/a b.kiv\" /s").result, OPT_OK) << "slashes inside quotes are names";
}

// The built-in area is parsed together with the arguments, so cancelling is the only way to
// override it. /-c removes the built-in /c, while a second /c counts as a repeat.
TEST(PlayerOptions, CancellingOverridesTheBuiltInLine)
{
    Parsed p = parse(":125952 /n /c /i100", " /-c");
    ASSERT_EQ(p.result, OPT_OK);
    EXPECT_EQ(p.o.hide_cursor, 0);
    EXPECT_EQ(p.o.topmost, 1);
    EXPECT_EQ(p.o.open_flags, OPEN_NO_SKIP);
    EXPECT_EQ(parse(":125952 /n /c /i100", " /c").result, OPT_HELP) << "a second /C";

    // Once /-L removes the built-in /L3, the user's /L2 is the only /L left and is not a repeat.
    // The cancelled /F and /X go back to their defaults.
    p = parse(":1 /L3 /f25 /x10", " /-L /-F /-x /L2");
    ASSERT_EQ(p.result, OPT_OK);
    EXPECT_EQ(p.o.loop_count, 2);
    EXPECT_EQ(p.o.force_rate_num, -1);
    EXPECT_EQ(p.o.pos_x, -3000);

    // Cancelling removes the switch together with its value, quoted value included, and removes
    // the /-T itself. The match ignores case.
    char line[] = "/t\"3 4\" x /-T";
    opt_cancel_negated(line);
    EXPECT_STREQ(line, " x ") << "a quoted value goes with its switch";
}

TEST(PlayerOptions, ProfileSwitchesAreAppended)
{
    // The third argument stands for the profile's quick-play switches; they join the line only
    // when the arguments contain /!.
    Parsed p = parse("", " a /!", "/s /L2");
    ASSERT_EQ(p.result, OPT_OK);
    EXPECT_EQ(p.o.show_summary, 1);
    EXPECT_EQ(p.o.loop_count, 2);
    EXPECT_EQ(parse("", " a", "/s").o.show_summary, 0) << "only with /!";
    // A 900-character name plus 200 characters of profile text no longer fits the line, so the
    // parse answers with help.
    const std::string long_args = " \"" + std::string(900, 'n') + "\" /!";
    EXPECT_EQ(parse("", long_args, std::string(200, ' ').c_str()).result, OPT_HELP) << "too long with the profile";
}

// cmd_assemble returns 1 on success and 0 when the result would not fit. With an all-filler
// built-in area, CMD_LINE_SIZE - 1 argument characters fit but one more does not. 300 real
// built-in characters plus CMD_LINE_SIZE - 300 of arguments also overflow.
TEST(PlayerOptions, OverlongLineIsRefused)
{
    char line[CMD_LINE_SIZE];
    const std::string area(CMD_BUILTIN_SIZE, '~');
    EXPECT_EQ(cmd_assemble(line, area.c_str(), std::string(CMD_LINE_SIZE - 1, 'x').c_str()), 1);
    EXPECT_EQ(cmd_assemble(line, area.c_str(), std::string(CMD_LINE_SIZE, 'x').c_str()), 0);
    const std::string builtin = std::string(300, 'b') + std::string(CMD_BUILTIN_SIZE - 300, '~');
    EXPECT_EQ(cmd_assemble(line, builtin.c_str(), std::string(CMD_LINE_SIZE - 300, 'x').c_str()), 0);
    const std::string full(CMD_BUILTIN_SIZE, 'b'); // no filler at all: only 511 characters count
    ASSERT_EQ(cmd_assemble(line, full.c_str(), ""), 1);
    EXPECT_EQ(std::strlen(line), CMD_BUILTIN_SIZE - 1);
}

// Each argument is preceded by a space. Names are wrapped in double quotes, so spaces and slashes
// inside them survive, while switches such as /V or /F29.97 stay bare.
TEST(PlayerOptions, JoiningArgumentsQuotesNames)
{
    const struct {
        std::vector<const char*> args;
        const char* line;
    } cases[] = {
        {{"clip.kiv", "/s"}, " \"clip.kiv\" /s"},
        {{"/home/me/a b.kiv", "/L2"}, " \"/home/me/a b.kiv\" /L2"},
        {{"/w640/h480", "/F29.97", "/-c", "/!"}, " /w640/h480 /F29.97 /-c /!"},
        {{"/z/clip.kiv"}, " \"/z/clip.kiv\""},
        {{"/tmp"}, " \"/tmp\""},
        {{"/V"}, " /V"},
        {{"movie.dat|4096"}, " \"movie.dat|4096\""},
    };
    for (const auto& c : cases) {
        char out[CMD_LINE_SIZE];
        ASSERT_EQ(cmd_join_args(static_cast<int>(c.args.size()), c.args.data(), out, sizeof out), 1);
        EXPECT_STREQ(out, c.line);
    }
    // An argument as long as the whole buffer cannot fit with its leading space and quotes, so
    // joining returns 0.
    const std::string big(CMD_LINE_SIZE, 'x');
    const char* args[] = {big.c_str()};
    char out[CMD_LINE_SIZE];
    EXPECT_EQ(cmd_join_args(1, args, out, sizeof out), 0);
}

// cmd_next_name removes the first name from the line and copies it without its quotes. The
// do-while runs at least once, so an empty line yields one empty name. A lone comma is skipped, an
// unclosed quote stays as text, and two quoted names that touch are still split.
TEST(PlayerOptions, NamesOneAtATime)
{
    const struct {
        const char* line;
        std::vector<std::string> names;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"  \"my clip.kiv\"   b.kiv  ", {"my clip.kiv", "b.kiv"}},
        {"a , b,c", {"a", "b,c"}},
        {"\"open ended", {"\"open ended"}},
        {"\"a\"\"b\"", {"a", "b"}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        char line[CMD_LINE_SIZE];
        std::strcpy(line, c.line);
        std::vector<std::string> names;
        do {
            char name[CMD_LINE_SIZE];
            cmd_next_name(line, name, sizeof name);
            names.push_back(name);
        } while (line[0]);
        EXPECT_EQ(names, c.names) << c.line;
    }
}

// path_has_extension returns a pointer to the last dot of the final path part, or null. A dot
// before a '\', a '/' or a drive ':' does not count.
TEST(PlayerOptions, Extensions)
{
    const struct {
        const char* path;
        int dot; // -1: none
    } cases[] = {{"clip.kiv", 4}, {"clip", -1}, {"dir.v2\\clip", -1}, {"dir.v2/clip", -1},
                 {"c:clip", -1},  {"a.b.c", 3}, {"", -1}};
    for (const auto& c : cases) {
        const char* dot = path_has_extension(c.path);
        EXPECT_EQ(dot ? static_cast<int>(dot - c.path) : -1, c.dot) << c.path;
    }
}

// A positive /W is a width in pixels, and a negative one is a multiple of the 320-pixel source: -2
// gives 640 and -1.5 gives 480. The exception is -1, which takes the screen width: 1280 normally
// and 640 after /D7. Each outcome also sets its own bits in flags; 320, no stretch at all, sets
// none.
TEST(PlayerOptions, StretchSizes)
{
    const struct {
        const char* args;
        uint32_t width;
        uint32_t flags;
    } cases[] = {
        {"", 320, 0},
        {"/W-2", 640, 0x80000000},
        {"/W-1", 1280, 0x80000000},
        {"/W-1.5", 480, 0x40000000},
        {"/W640", 640, 0x80000000},
        {"/W160", 160, 0x20000000},
        {"/W320", 320, 0},
        {"/W200", 200, 0x10000000},
        {"/W-1 /D7", 640, 0x80000000},
    };
    for (const auto& c : cases) {
        Parsed p = parse(std::string(" a ") + c.args);
        ASSERT_EQ(p.result, OPT_OK) << c.args;
        uint32_t flags = 0;
        EXPECT_EQ(stretch_size(p.o.width_num, p.o.width_den, 320, static_cast<uint32_t>(p.o.screen_width),
                               BLIT_WIDTH_BIT, &flags),
                  c.width)
            << c.args;
        EXPECT_EQ(flags, c.flags) << c.args;
    }
    uint32_t flags = 0;
    // The height follows the same rule but sets different bits through BLIT_HEIGHT_BIT: -3 times
    // 240 gives 720.
    EXPECT_EQ(stretch_size(-3, 1, 240, 1024, BLIT_HEIGHT_BIT, &flags), 720u);
    EXPECT_EQ(flags, 0x8000000u) << "the height's bits";
}

// Checks the start of the help text, two fixed lines, the two lines worded for the platform, a
// continuation line and the trailing newline.
TEST(PlayerOptions, HelpText)
{
    const std::string help = opt_help_text();
    EXPECT_EQ(help.rfind("KivoPlay  V 1.5x - ", 0), 0u);
    EXPECT_NE(help.find("\n  SYNTAX: KivoPlay <Kivo1 Kivo2 ...> [/Switches]:\n    /P  \t- Preload"), std::string::npos);
    EXPECT_NE(help.find("    /I# \t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.\n"),
              std::string::npos);
    // The /Z and /B lines name the platform's machinery (Windows keeps the
    // DirectDraw and waveOut wording).
    EXPECT_NE(help.find(plat_texts().help_sound_switch), std::string::npos);
    EXPECT_NE(help.find(plat_texts().help_style_switch), std::string::npos);
    EXPECT_NE(help.find("\n        \t    10="), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
}

} // namespace

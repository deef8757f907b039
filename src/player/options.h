// The player's command line: one line assembled from the built-in line of the
// program image and the process arguments, switches found and removed from it
// in place, and what remains handed out one file name at a time.
//
// Syntax: a switch is "/" and a letter (either case); a number or "#.#"
// fraction may follow the letter directly. "/-X" cancels every earlier /X,
// so arguments can override the built-in line. A "/" inside double quotes is
// never a switch (quoted names may be paths); every other "/" is, and one
// left over after parsing (unknown, repeated, or a number switch without its
// number) brings up the help.
//
// Every function here works on plain text and the caller's records: main
// thread, no platform calls.
#pragma once
#include <cstddef>
#include <cstdint>

// The line buffer: the built-in part, the arguments and the profile's extra
// switches together, with its terminating zero.
constexpr size_t CMD_LINE_SIZE = 1024;
// The built-in line's area in the program image, in characters.
constexpr size_t CMD_BUILTIN_SIZE = 512;
// The tag in front of the area, so that `kivo selfplay` can find it.
constexpr char CMD_BUILTIN_TAG[] = "KivoBuiltInLine:";
constexpr size_t CMD_BUILTIN_TAG_SIZE = sizeof CMD_BUILTIN_TAG - 1;
// Characters the profile's "KivoQuickPlay" value may add.
constexpr size_t CMD_QUICK_PLAY_SIZE = 256;

// The depth codes /D hands to the display mode, indexed by value / 100.
enum : uint32_t {
    DEPTH_HIGH_COLOUR_AT_LEAST = 1, // 16, 32, then 24
    DEPTH_TRY_TRUE_COLOUR = 2,      // 32, 24, then 16
    DEPTH_TRUE_COLOUR_ONLY = 3,     // 32, then 24
};
// Blit flags the options set (the blit buffer reads them).
enum : uint32_t {
    BLIT_DISPLAY_MODE = 0x800000, // use the requested display mode
    BLIT_STRETCH_BITS = 0xFF000000, // stretch_size's bits for width (0x10000000) and height (0x1000000)
    BLIT_WIDTH_BIT = 0x10000000,
    BLIT_HEIGHT_BIT = 0x1000000,
};

struct PlayerOptions {
    int32_t loop_count;       // /L: plays of each video, 0 = endless
    int32_t parent_window;    // /#
    int32_t force_rate_num, force_rate_den; // /F: -1/-1 none, 0/0 as fast as possible
    int32_t track_id;         // /T: 0 = the default track
    int32_t read_speed;       // /M: bytes per second, 0 = none
    int32_t io_buffer_size;   // /E: -1 = automatic
    int32_t disabled_controls; // /U: 1 pause and step, 2 skip, 4 quit
    int32_t topmost;          // /I value / 100
    int32_t window_style;     // /I value % 100: 0 normal, 1 no caption, 2 nothing
    int32_t use_waveout;      // /Z
    int32_t show_summary;     // /S
    int32_t show_stats;       // /Q
    int32_t keep_playing_unfocused; // /J
    int32_t black_background; // /R
    int32_t hide_cursor;      // /C
    int32_t pos_x, pos_y;     // /X, /Y: -3000 = centre
    int32_t width_num, width_den;   // /W: 0 = the video's, negative = scale factor
    int32_t height_num, height_den; // /H
    int32_t screen_width, screen_height; // the screen's, or the /D resolution
    uint32_t display_width, display_height, display_depth; // /D: the requested mode (0 = none)
    uint32_t open_flags;      // OPEN_* for every stream_open
    uint32_t blit_flags;      // style (/B), display mode, stretch bits
    uint32_t copy_flags;      // extra COPY_* bits (/A)
};

// What opt_parse_all needs from outside the line.
struct OptEnvironment {
    int32_t screen_width, screen_height;
    // The profile's "KivoQuickPlay" value, read by the caller only when
    // opt_wants_profile says so (null = empty).
    const char* quick_play;
};

// Results of opt_parse_all.
enum OptResult : int {
    OPT_OK = 0,
    OPT_HELP = 1, // the line is refused: show the help, exit code 1
};

// Builds the line: the built-in area (cut at its first "~" or zero, at most
// CMD_BUILTIN_SIZE - 1 characters) followed directly by args (the process
// arguments, see cmd_join_args). Returns 0 when the result does not fit in
// CMD_LINE_SIZE (line left empty).
int cmd_assemble(char* line, const char* builtin_area, const char* args);
// Joins process arguments into command-line text: each argument after a
// blank, switch groups ("/s", "/w640/h480", "/F29.97") as they are and every
// other argument in double quotes, so that paths keep their slashes and
// blanks. Returns 0 when the text would not fit in size.
int cmd_join_args(int argc, const char* const* argv, char* out, size_t size);
// Whether an argument reads as switches rather than a file name.
int cmd_is_switch_group(const char* arg);

// "/-X" cancels every earlier /X with its value; the "/-X" goes too.
void opt_cancel_negated(char* line);
// A bare /X (followed by a blank, the end or any character up to "/").
int opt_take_flag(char* line, char letter);
// /X followed by a digit or "-" and a digit; its value, or default_value.
int32_t opt_take_number(char* line, char letter, int32_t default_value);
// /X with a "#.#" or "A;B" value as a reduced fraction, or the defaults.
void opt_take_fraction(char* line, char letter, int32_t* out_num, int32_t* out_den, int32_t default_num,
                       int32_t default_den);
// Reads "#.#" or "#.#;#.#" at text; returns the position after it. Text
// that does not start with a digit, "." or "-" gives 0/1.
const char* opt_parse_fraction(const char* text, int32_t* out_num, int32_t* out_den);
// Divides both by their greatest common divisor; nothing when either is 0.
void opt_reduce_fraction(int32_t* num, int32_t* den);
// Whether the line asks for the profile's extra switches (a bare /!).
// Removes nothing: opt_parse_all takes the switch.
int opt_wants_profile(const char* line);
// Fills every option from the line, removing what it recognises. OPT_HELP
// when the line cannot be played: the profile text does not fit, /D is
// outside its tables, or a "/" is left over, or no name is left.
OptResult opt_parse_all(char* line, PlayerOptions* options, const OptEnvironment& env);

// Moves the next file name from the front of line into name (size bytes,
// CMD_LINE_SIZE is always enough). An empty line gives an empty name.
void cmd_next_name(char* line, char* name, size_t size);
// Removes blanks (codes 1-32) from both ends, in place.
void cmd_trim(char* text);
// The position of the extension's dot, or null when the last path component
// has none.
const char* path_has_extension(const char* path);
// The pixel size of one axis for a /W or /H value, and its stretch bits
// (bit x 8 integer enlargement, x 2 integer reduction, x 4 larger, x 1
// smaller) or-ed into blit_flags.
uint32_t stretch_size(int32_t value_num, int32_t value_den, uint32_t video_size, uint32_t screen_size,
                      uint32_t bit, uint32_t* blit_flags);

// The help text, newline-terminated lines.
const char* opt_help_text();
// Whether a "/" at line[at] is outside double quotes.
int cmd_unquoted(const char* line, size_t at);

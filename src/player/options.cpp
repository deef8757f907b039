/*
 * Parses the player's command line in place: each opt_take_* call finds the first unquoted
 * "/letter" switch, reads its value and cuts it out of the line, so opt_parse_all takes switches
 * in a fixed order and whatever remains must be file names, which cmd_next_name then pulls off one
 * by one. A double quote toggles a quoted state from the start of the line, so slashes inside
 * quoted names are never read as switches. Fractions are read as "#.#", optionally followed by
 * ";#.#" as a divisor, and kept reduced. cmd_assemble and cmd_join_args build such a line, and
 * stretch_size turns a width or height switch into a size and stretch bits.
 */
#include "player/options.h"

#include "base/flags.h"

#include <algorithm>
#include <cstring>

namespace {

// Space and every control byte count as blank; NUL does not, so scans stop at the terminator.
bool is_blank(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// ASCII-only, so switch letters match in either case whatever the locale.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Cuts [from, to) by moving the tail and its terminator down; `to` must not lie past the
// terminator.
void remove_span(char* line, size_t from, size_t to)
{
    std::memmove(line + from, line + to, std::strlen(line + to) + 1);
}

// The first unquoted "/" + letter at or after `from` that `fits`, or npos.
template <typename Fits>
size_t find_switch(const char* line, char letter, size_t from, Fits fits)
{
    // Quotes are counted from the very start, not from `from`, so the quoted state is right where
    // the search begins.
    bool quoted = false;
    for (size_t i = 0; line[i]; ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && i >= from && line[i] == '/' && upper(line[i + 1]) == upper(letter) && fits(line + i + 2))
            return i;
    }
    return SIZE_MAX;
}

// "/W-2" fits, but "/W-" or "/W-x" does not, so a lone minus is never read as a number.
bool number_follows(const char* p)
{
    return is_digit(p[0]) || (p[0] == '-' && is_digit(p[1]));
}

// Decimal digits with wrapping arithmetic: an absurd value is wrong, not undefined.
const char* read_digits(const char* p, uint32_t* value, uint32_t* scale)
{
    // Each digit also multiplies `scale` by ten when given, so "25" after a point yields 100 as
    // denominator.
    while (is_digit(*p)) {
        *value = *value * 10u + static_cast<uint32_t>(*p - '0');
        if (scale)
            *scale *= 10u;
        ++p;
    }
    return p;
}

uint64_t gcd64(uint64_t a, uint64_t b)
{
    while (b) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void reduce64(uint64_t* num, uint64_t* den)
{
    // Zero on either side is left as is; 0/5 stays 0/5 instead of collapsing to 0/1.
    if (*num == 0 || *den == 0)
        return;
    for (uint64_t g = gcd64(*num, *den); g > 1; g = gcd64(*num, *den)) {
        *num /= g;
        *den /= g;
    }
}

// One "#.#" value: digits, then after a "." more digits that scale the
// denominator.
const char* read_decimal(const char* p, uint32_t* num, uint32_t* den)
{
    *num = 0;
    *den = 1;
    p = read_digits(p, num, nullptr);
    // "2.5" gives num 25, den 10: digits after the point go into num and scale den.
    if (*p == '.')
        p = read_digits(p + 1, num, den);
    return p;
}

struct Resolution {
    uint16_t width, height;
};
// Indexed by the /D value modulo 100; entry 0 is never read, since index 0 is refused.
constexpr Resolution kDisplayModes[14] = {{0, 0},     {320, 200}, {320, 240}, {320, 400},  {400, 300},
                                          {480, 360}, {512, 384}, {640, 400}, {640, 480},  {800, 600},
                                          {960, 720}, {1024, 768}, {1152, 864}, {1280, 1024}};
// Indexed by the /D hundreds digit, 0 to 6, in the order the help text lists depths.
constexpr uint32_t kDepthCodes[7] = {16, 24, 32, 8, DEPTH_HIGH_COLOUR_AT_LEAST, DEPTH_TRY_TRUE_COLOUR,
                                     DEPTH_TRUE_COLOUR_ONLY};

// One piece between slashes of a switch group: "!" alone, "-" and one letter, or a letter or "#"
// followed only by digits, ".", ";" and "-". "/W-2/Q" splits into "W-2" and "Q", both accepted.
bool switch_piece_ok(const char* p, const char* end)
{
    if (p == end)
        return false;
    if (*p == '!')
        return end - p == 1;
    if (*p == '-')
        return end - p == 2 && ((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z'));
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '#'))
        return false;
    for (++p; p < end; ++p)
        if (!is_digit(*p) && *p != '.' && *p != ';' && *p != '-')
            return false;
    return true;
}

bool append(char* out, size_t size, size_t* used, const char* text, size_t n)
{
    // Room for the terminator is required; on refusal the earlier text stays intact and
    // terminated.
    if (*used + n >= size)
        return false;
    std::memcpy(out + *used, text, n);
    *used += n;
    out[*used] = 0;
    return true;
}

} // namespace

// An odd number of quotes before `at` means `at` lies inside a quoted name.
int cmd_unquoted(const char* line, size_t at)
{
    bool quoted = false;
    for (size_t i = 0; i < at && line[i]; ++i)
        if (line[i] == '"')
            quoted = !quoted;
    return !quoted;
}

// Takes the built-in area up to a "~" or CMD_BUILTIN_SIZE-1 bytes, then appends args; returns 0
// when the result plus terminator would not fit CMD_LINE_SIZE.
int cmd_assemble(char* line, const char* builtin_area, const char* args)
{
    size_t n = 0;
    line[0] = 0;
    if (builtin_area)
        while (n < CMD_BUILTIN_SIZE - 1 && builtin_area[n] && builtin_area[n] != '~')
            ++n;
    const size_t extra = args ? std::strlen(args) : 0;
    if (n + extra >= CMD_LINE_SIZE)
        return 0;
    std::memcpy(line, builtin_area, n);
    if (extra)
        std::memcpy(line + n, args, extra);
    line[n + extra] = 0;
    return 1;
}

// True only when every slash-separated piece is valid: "/P/L3" passes, while "/" and "/P/" fail on
// their empty piece.
int cmd_is_switch_group(const char* arg)
{
    if (arg[0] != '/')
        return 0;
    const char* p = arg + 1;
    for (;;) {
        const char* end = std::strchr(p, '/');
        if (!end)
            end = p + std::strlen(p);
        if (!switch_piece_ok(p, end))
            return 0;
        if (!*end)
            return 1;
        p = end + 1;
    }
}

// Each argument gets a leading space; switch groups and names holding a quote go bare, others in
// quotes, so {"my clip.kv", "/P"} gives ` "my clip.kv" /P`. Returns 0 when out is too small,
// leaving what fitted so far.
int cmd_join_args(int argc, const char* const* argv, char* out, size_t size)
{
    size_t used = 0;
    if (size == 0)
        return 0;
    out[0] = 0;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        const size_t n = std::strlen(arg);
        bool ok = append(out, size, &used, " ", 1);
        // A quote inside a name cannot be quoted; such a name goes as it is.
        if (cmd_is_switch_group(arg) || std::strchr(arg, '"'))
            ok = ok && append(out, size, &used, arg, n);
        else
            ok = ok && append(out, size, &used, "\"", 1) && append(out, size, &used, arg, n) &&
                 append(out, size, &used, "\"", 1);
        if (!ok)
            return 0;
    }
    return 1;
}

// Each "/-X" removes every earlier /X with its value, then itself; later /X switches survive, so
// "a /L3 /-L /L" keeps only the last "/L".
void opt_cancel_negated(char* line)
{
    size_t from = 0;
    for (;;) {
        size_t p = find_switch(line, '-', from, [](const char*) { return true; });
        if (p == SIZE_MAX)
            return;
        // A "/-" ending the line just truncates the line there.
        if (!line[p + 2]) {
            line[p] = 0;
            return;
        }
        const char letter = line[p + 2];
        bool quoted = false;
        // Only switches wholly before the "/-"; a value never runs into it.
        for (size_t j = 0; j + 1 < p;) {
            if (line[j] == '"') {
                quoted = !quoted;
                ++j;
                continue;
            }
            if (quoted || line[j] != '/' || upper(line[j + 1]) != upper(letter)) {
                ++j;
                continue;
            }
            size_t k = j + 2;
            // A quoted value runs through its closing quote; a bare one stops at a blank, "/" or
            // DEL.
            if (line[k] == '"') {
                const char* close = std::strchr(line + k + 1, '"');
                k = close ? static_cast<size_t>(close - line) + 1 : std::strlen(line);
            } else {
                while (line[k] && static_cast<unsigned char>(line[k]) > 32 && line[k] != '/' && line[k] != 127)
                    ++k;
            }
            // Clamped so the removal never reaches into the "/-" being handled.
            k = std::min(k, p);
            remove_span(line, j, k);
            // The "/-" moved left by the removed length, and j now points at the text that
            // followed.
            p -= k - j;
        }
        remove_span(line, p, p + 3);
        // The search resumes where "/-X" was, so earlier text is not searched again.
        from = p;
    }
}

int opt_take_flag(char* line, char letter)
{
    // Matches only when the byte after the letter is at most "/": "/P", "/P " and "/P/Q" count,
    // "/P3" does not. Only the two switch characters are removed.
    const size_t at = find_switch(line, letter, 0, [](const char* next) {
        return static_cast<unsigned char>(*next) <= '/';
    });
    if (at == SIZE_MAX)
        return 0;
    remove_span(line, at, at + 2);
    return 1;
}

// Takes the first /letter followed by a number; "/X-20" gives -20. The minus is applied in
// unsigned arithmetic, so a wrapped value never overflows.
int32_t opt_take_number(char* line, char letter, int32_t default_value)
{
    const size_t at = find_switch(line, letter, 0, number_follows);
    if (at == SIZE_MAX)
        return default_value;
    const char* p = line + at + 2;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint32_t value = 0;
    p = read_digits(p, &value, nullptr);
    remove_span(line, at, static_cast<size_t>(p - line));
    return static_cast<int32_t>(negative ? 0u - value : value);
}

void opt_take_fraction(char* line, char letter, int32_t* out_num, int32_t* out_den, int32_t default_num,
                       int32_t default_den)
{
    const size_t at = find_switch(line, letter, 0, number_follows);
    if (at == SIZE_MAX) {
        *out_num = default_num;
        *out_den = default_den;
        return;
    }
    const char* end = opt_parse_fraction(line + at + 2, out_num, out_den);
    remove_span(line, at, static_cast<size_t>(end - line));
}

// Example: "2.5;2" reads 25/10, reduces to 5/2, then divides by 2/1 to give 5/4; ".5" gives 1/2.
// Text not starting with a digit, "." or "-" yields 0/1 and consumes nothing.
const char* opt_parse_fraction(const char* text, int32_t* out_num, int32_t* out_den)
{
    const char* p = text;
    if (!is_digit(*p) && *p != '.' && *p != '-') {
        *out_num = 0;
        *out_den = 1;
        return p;
    }
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint32_t n32, d32;
    p = read_decimal(p, &n32, &d32);
    uint64_t num = n32, den = d32;
    reduce64(&num, &den);
    if (*p == ';' && is_digit(p[1])) {
        uint32_t n2, d2;
        p = read_decimal(p + 1, &n2, &d2);
        uint64_t num2 = n2, den2 = d2;
        reduce64(&num2, &den2);
        num *= den2;
        den *= num2;
        reduce64(&num, &den);
    }
    uint32_t n = static_cast<uint32_t>(num), d = static_cast<uint32_t>(den);
    // A ";0" divisor leaves den 0 (reduce64 skips zeros), so "5;0" ends up as 5/1.
    if (d == 0)
        d = 1;
    *out_num = static_cast<int32_t>(negative ? 0u - n : n);
    *out_den = static_cast<int32_t>(d);
    return p;
}

void opt_reduce_fraction(int32_t* num, int32_t* den)
{
    if (*num == 0 || *den == 0)
        return;
    // Magnitudes in 64 bits: the most negative value has no positive twin.
    const bool num_negative = *num < 0, den_negative = *den < 0;
    // The sign of each part is kept separately, so -4/-6 becomes -2/-3.
    uint64_t n = num_negative ? 0 - static_cast<int64_t>(*num) : static_cast<uint64_t>(*num);
    uint64_t d = den_negative ? 0 - static_cast<int64_t>(*den) : static_cast<uint64_t>(*den);
    reduce64(&n, &d);
    *num = static_cast<int32_t>(num_negative ? 0 - n : n);
    *den = static_cast<int32_t>(den_negative ? 0 - d : d);
}

int opt_wants_profile(const char* line)
{
    // Only checks for a "/!" switch; unlike opt_take_flag it leaves the line untouched.
    return find_switch(line, '!', 0, [](const char* next) { return static_cast<unsigned char>(*next) <= '/'; }) !=
           SIZE_MAX;
}

OptResult opt_parse_all(char* line, PlayerOptions* o, const OptEnvironment& env)
{
    std::memset(o, 0, sizeof *o);
    // "/!" appends the quick-play text; a line that would overflow is answered with help.
    if (opt_take_flag(line, '!') && env.quick_play) {
        const size_t used = std::strlen(line);
        size_t extra = 0;
        while (extra < CMD_QUICK_PLAY_SIZE && env.quick_play[extra])
            ++extra;
        if (used + extra >= CMD_LINE_SIZE)
            return OPT_HELP;
        std::memcpy(line + used, env.quick_play, extra);
        line[used + extra] = 0;
    }

    // The numeric form must be tried first: "/L3" gives 3, then a bare "/L" gives 0, and no /L at
    // all gives 1.
    o->loop_count = opt_take_number(line, 'L', -1);
    if (o->loop_count == -1)
        o->loop_count = opt_take_flag(line, 'L') ? 0 : 1;
    o->parent_window = opt_take_number(line, '#', 0);

    // "/F29.97" sets 2997/100; a bare "/F" sets 0/0; without /F both stay -1 and the flag is not
    // set.
    opt_take_fraction(line, 'F', &o->force_rate_num, &o->force_rate_den, -1, -1);
    if (opt_take_flag(line, 'F')) {
        o->force_rate_num = o->force_rate_den = 0;
        o->open_flags |= OPEN_FRAME_RATE;
    } else if (o->force_rate_num != -1 && o->force_rate_den != -1) {
        o->open_flags |= OPEN_FRAME_RATE;
    }

    o->track_id = opt_take_number(line, 'T', 0);
    if (o->track_id)
        o->open_flags |= OPEN_TRACKS;
    o->read_speed = opt_take_number(line, 'M', 0);
    if (o->read_speed)
        o->open_flags |= OPEN_SIMULATE;
    o->io_buffer_size = opt_take_number(line, 'E', -1);
    if (o->io_buffer_size != -1)
        o->open_flags |= OPEN_IO_SIZE;
    o->disabled_controls = opt_take_number(line, 'U', 0);
    const uint32_t style = static_cast<uint32_t>(opt_take_number(line, 'I', 0));
    // "/I101" gives topmost 1 and window style 1.
    o->topmost = static_cast<int32_t>(style / 100);
    o->window_style = static_cast<int32_t>(style % 100);

    o->use_waveout = opt_take_flag(line, 'Z');
    o->show_summary = opt_take_flag(line, 'S');
    o->show_stats = opt_take_flag(line, 'Q');
    o->keep_playing_unfocused = opt_take_flag(line, 'J');
    o->black_background = opt_take_flag(line, 'R');
    o->hide_cursor = opt_take_flag(line, 'C');
    // /R overrides any /I style.
    if (o->black_background)
        o->window_style = 2;

    if (opt_take_flag(line, 'N'))
        o->open_flags |= OPEN_NO_SKIP;
    if (opt_take_flag(line, 'G'))
        o->open_flags |= OPEN_NO_FILL;
    if (opt_take_flag(line, 'P'))
        o->open_flags |= OPEN_PRELOAD;
    if (opt_take_flag(line, 'K'))
        o->open_flags |= OPEN_NO_THREAD;

    // "/A1103" sets alpha, leaves 103, sets gray, leaves 3 as the scale; values above 7 are
    // clamped to 7.
    uint32_t display = static_cast<uint32_t>(opt_take_number(line, 'A', 0));
    if (display / 1000 == 1) {
        o->open_flags |= OPEN_ALPHA;
        o->copy_flags |= 0x100800;
        display %= 1000;
    }
    if (display / 100 == 1) {
        o->open_flags |= OPEN_GRAY;
        display %= 100;
    }
    o->open_flags |= (display > 7 ? 7u : display) << OPEN_SCALE_SHIFT;

    o->pos_x = opt_take_number(line, 'X', -3000);
    o->pos_y = opt_take_number(line, 'Y', -3000);
    opt_take_fraction(line, 'W', &o->width_num, &o->width_den, 0, 0);
    opt_take_fraction(line, 'H', &o->height_num, &o->height_den, 0, 0);

    o->screen_width = env.screen_width;
    o->screen_height = env.screen_height;
    // "/D208" picks index 8, 640x480, and depth code 2, 32; an index outside 1..13 or a depth over
    // 6 asks for help.
    const uint32_t mode = static_cast<uint32_t>(opt_take_number(line, 'D', 0));
    if (mode) {
        const uint32_t index = mode % 100, depth = mode / 100;
        if (index == 0 || index > 13 || depth > 6)
            return OPT_HELP;
        o->screen_width = o->display_width = kDisplayModes[index].width;
        o->screen_height = o->display_height = kDisplayModes[index].height;
        o->display_depth = kDepthCodes[depth];
        o->blit_flags |= BLIT_DISPLAY_MODE;
    }
    // /B bits are ORed in as given.
    o->blit_flags |= static_cast<uint32_t>(opt_take_number(line, 'B', 0));

    // Any unquoted "/" still left is a switch nothing took, so help is shown.
    for (size_t i = 0; line[i]; ++i)
        if (line[i] == '/' && cmd_unquoted(line, i))
            return OPT_HELP;
    // Trimmed on a copy so the names keep their spacing; an empty remainder means no file was
    // named.
    char probe[CMD_LINE_SIZE];
    std::strncpy(probe, line, sizeof probe - 1);
    probe[sizeof probe - 1] = 0;
    cmd_trim(probe);
    return probe[0] ? OPT_OK : OPT_HELP;
}

void cmd_trim(char* text)
{
    size_t start = 0;
    while (is_blank(text[start]))
        ++start;
    size_t end = std::strlen(text);
    while (end > start && is_blank(text[end - 1]))
        --end;
    std::memmove(text, text + start, end - start);
    text[end - start] = 0;
}

// `"a b.kv" c.kv` yields "a b.kv" and leaves "c.kv"; an unquoted name ends at a blank, and one
// following comma is skipped, so "a.kv , b.kv" leaves "b.kv".
void cmd_next_name(char* line, char* name, size_t size)
{
    size_t p = 0;
    while (is_blank(line[p]))
        ++p;
    size_t name_start, name_end, rest;
    if (line[p] == '"') {
        name_start = p + 1;
        const char* close = std::strchr(line + name_start, '"');
        if (close) {
            name_end = static_cast<size_t>(close - line);
            rest = name_end + 1;
        } else {
            // Unterminated: the rest of the line, quote included.
            name_start = p;
            name_end = rest = std::strlen(line);
        }
    } else {
        name_start = p;
        while (line[p] && !is_blank(line[p]))
            ++p;
        name_end = p;
        while (is_blank(line[p]))
            ++p;
        if (line[p] == ',')
            ++p;
        rest = p;
    }
    size_t n = name_end - name_start;
    // With no room, neither name nor line is changed.
    if (size == 0)
        return;
    // A longer name is cut to size-1 bytes, but the whole name is still removed from the line.
    if (n > size - 1)
        n = size - 1;
    std::memmove(name, line + name_start, n);
    name[n] = 0;
    remove_span(line, 0, rest);
    cmd_trim(name);
    cmd_trim(line);
}

// Points at the last "." of the final path component, or null: "dir.x/clip" has none.
const char* path_has_extension(const char* path)
{
    // "/" separates components here as "\\" and ":" do on the original system.
    for (size_t i = std::strlen(path); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '.')
            return path + i - 1;
        if (c == ':' || c == '\\' || c == '/')
            return nullptr;
    }
    return nullptr;
}

uint32_t stretch_size(int32_t value_num, int32_t value_den, uint32_t video_size, uint32_t screen_size, uint32_t bit,
                      uint32_t* blit_flags)
{
    // A missing switch (0/0) keeps the video size and adds no bits.
    if (value_num == 0 || value_den == 0)
        return video_size;
    uint32_t size;
    // "/W-1" takes the screen size; "/W-2" with a 320-pixel video gives 640; a positive fraction
    // truncates, so 6405/10 gives 640.
    if (value_num == -1 && value_den == 1)
        size = screen_size;
    else if (value_num < 0)
        size = static_cast<uint32_t>(static_cast<uint64_t>(video_size) * (0u - static_cast<uint32_t>(value_num)) /
                                     static_cast<uint32_t>(value_den));
    else
        size = static_cast<uint32_t>(static_cast<int64_t>(value_num) / value_den);

    // 640 from 320 is a whole multiple, adding bit*8; 160 from 320 divides evenly, bit*2; 500 from
    // 320 neither, so bit*4 for larger or bit for smaller; an unchanged size adds nothing.
    if (video_size != 0 && size != video_size && size % video_size == 0)
        *blit_flags |= bit * 8;
    else if (size != 0 && size == video_size)
        ;
    else if (size != 0 && video_size % size == 0)
        *blit_flags |= bit * 2;
    else
        *blit_flags |= size > video_size ? bit * 4 : bit;
    return size;
}

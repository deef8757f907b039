/*
 * Builds CLI11 options whose checks turn a bad value into one "must be ..." message, and maps
 * between names and codes. Every number check goes through parse_whole, so ranges, counts and
 * named codes all read numbers the same way. range_check wraps it in a validator that names what
 * is allowed. add_named_option also rewrites a known name into its code before CLI11 converts the
 * text. nearest_name and parse_error_text serve the command dispatcher: the first suggests a
 * command for a mistyped one, the second makes the library's error text read as one sentence.
 */
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

// Accepts only a whole base-10 number that fills the whole text. The first character must be a
// digit or a sign, because strtoll would otherwise skip leading spaces. Trailing characters, an
// empty string, or a value outside long long (errno set) give false. Example: "12" gives 12, while
// "12x" and " 12" give false.
bool parse_whole(const std::string& text, int64_t* out)
{
    if (text.empty() || (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '-' && text[0] != '+'))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || !end || *end != 0)
        return false;
    *out = v;
    return true;
}

// The validator's returned string becomes CLI11's error for a bad value, and an empty string
// accepts it. The text is left unchanged, so CLI11 still converts it into the option's own type.
CLI::Validator range_check(int64_t lo, int64_t hi, const std::string& what)
{
    return CLI::Validator(
        [lo, hi, what](std::string& text) -> std::string {
            int64_t v = 0;
            if (parse_whole(text, &v) && v >= lo && v <= hi)
                return "";
            return "must be " + what + " (not '" + text + "')";
        },
        "");
}

// Example: lo 1 and hi 100 give "a whole number from 1 to 100", which follows "must be" in the
// error.
std::string range_words(int64_t lo, int64_t hi)
{
    return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

} // namespace

// The bounds are int64_t so one range type serves both int and uint32_t fields. The range is
// checked on the text, so an out-of-range value is refused with the range in the message.
CLI::Option* add_number_option(CLI::App& app, const std::string& name, int64_t lo, int64_t hi, int* value,
                               const std::string& help)
{
    return app.add_option(name, *value, help)->check(range_check(lo, hi, range_words(lo, hi)));
}

CLI::Option* add_number_option(CLI::App& app, const std::string& name, int64_t lo, int64_t hi, uint32_t* value,
                               const std::string& help)
{
    return app.add_option(name, *value, help)->check(range_check(lo, hi, range_words(lo, hi)));
}

// 0xFFFFFFFF is the largest uint32_t, so every count from 1 up fits the field, while 0 and
// negative numbers are refused.
CLI::Option* add_count_option(CLI::App& app, const std::string& name, uint32_t* value, const std::string& help)
{
    return app.add_option(name, *value, help)->check(range_check(1, 0xFFFFFFFFll, "a number of frames, at least 1"));
}

// Builds the comma list for errors and a help text with one line per name. It also finds the
// smallest and largest code, so a bare number is accepted only inside that span. names must not be
// empty, since front() seeds the bounds.
CLI::Option* add_named_option(CLI::App& app, const std::string& name, const std::vector<NamedCode>& names,
                              int* value, const std::string& help)
{
    std::string list;
    std::string listed_help = help + ":";
    int lo = names.front().code, hi = names.front().code;
    for (const NamedCode& n : names) {
        list += (list.empty() ? "" : ", ") + std::string(n.name);
        listed_help += "\n  " + std::string(n.name) + " (" + std::to_string(n.code) + "): " + n.meaning;
        lo = std::min(lo, n.code);
        hi = std::max(hi, n.code);
    }
    return app.add_option(name, *value, listed_help)
        ->type_name("NAME")
        ->transform(CLI::Validator(
            [names, list, lo, hi](std::string& text) -> std::string {
                // A known name is replaced by its code in place, so CLI11 converts it like a typed
                // number; with surface_format_names, "rgb565" becomes "10".
                for (const NamedCode& n : names) {
                    if (text == n.name) {
                        text = std::to_string(n.code);
                        return "";
                    }
                }
                // Any number from lo to hi passes here, including a code between them that no name
                // has.
                int64_t v = 0;
                if (parse_whole(text, &v) && v >= lo && v <= hi)
                    return "";
                return "must be one of " + list + " (or a code from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + "), not '" + text + "'";
            },
            ""));
}

// Codes run from 1 to 15, so add_named_option refuses 0 for this table, whether it is given by
// name or by number.
const std::vector<NamedCode>& surface_format_names()
{
    // Byte formats are named by their bytes in memory, word formats by their
    // fields from the top bit down.
    static const std::vector<NamedCode> names = {
        {"bgr24", 1, "3 bytes B, G, R"},
        {"rgb24", 2, "3 bytes R, G, B"},
        {"bgrx", 3, "4 bytes B, G, R, 0"},
        {"rgbx", 4, "4 bytes R, G, B, 0"},
        {"bgra", 5, "4 bytes B, G, R, alpha"},
        {"rgba", 6, "4 bytes R, G, B, alpha"},
        {"argb4444", 7, "16-bit words, 4 bits each of alpha, R, G, B"},
        {"argb1555", 8, "16-bit words, 1 bit alpha, 5 bits each of R, G, B"},
        {"rgb555", 9, "16-bit words, 5 bits each of R, G, B"},
        {"rgb565", 10, "16-bit words, R 5, G 6, B 5 bits"},
        {"rgb655", 11, "16-bit words, R 6, G 5, B 5 bits"},
        {"rgb664", 12, "16-bit words, R 6, G 6, B 4 bits"},
        {"yuy2", 13, "4:2:2 bytes Y0, U, Y1, V"},
        {"uyvy", 14, "4:2:2 bytes U, Y0, V, Y1"},
        {"yv12", 15, "planar 4:2:0: Y, then V, then U"},
    };
    return names;
}

const std::vector<NamedCode>& scale_mode_names()
{
    static const std::vector<NamedCode> names = {
        {"file", 0, "as the file says"},
        {"line-double", 1, "twice the height, each line shown twice"},
        {"interlace", 2, "twice the height, every other line dark"},
        {"double-width", 3, "twice the width"},
        {"double", 4, "twice the width and twice the height, lines shown twice"},
        {"double-interlace", 5, "twice the width and twice the height, every other line dark"},
        {"interlace-only", 6, "the file's size, every other line dark"},
        {"none", 7, "the file's size, whatever the file says"},
    };
    return names;
}

// The first entry with that code wins; a code no entry has gives "".
std::string code_name(const std::vector<NamedCode>& names, int code)
{
    for (const NamedCode& n : names)
        if (n.code == code)
            return n.name;
    return "";
}

// Keeps the known name with the strictly smallest distance below the limit, so the first of
// equally close names wins.
std::string nearest_name(const std::string& typed, const std::vector<std::string>& known)
{
    std::string best;
    // Only distances below this limit count. For 7 typed characters the limit is max(2, 2) + 1 =
    // 3, which allows at most two edits; for 12 characters it is 5.
    size_t best_distance = std::max<size_t>(2, typed.size() / 3) + 1;
    for (const std::string& k : known) {
        // Edit distance, one row at a time.
        std::vector<size_t> row(k.size() + 1);
        for (size_t j = 0; j <= k.size(); j++)
            row[j] = j;
        // row[j] holds the edit distance from the first i typed characters to the first j of k.
        // diagonal keeps the previous row's row[j - 1] before it is overwritten.
        for (size_t i = 1; i <= typed.size(); i++) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= k.size(); j++) {
                const size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (typed[i - 1] == k[j - 1] ? 0 : 1)});
                diagonal = up;
            }
        }
        // A known name that starts with the typed text scores 1, so a shortened command such as
        // "dec" for "decode" is suggested even when many edits away.
        const bool prefix = !typed.empty() && k.compare(0, typed.size(), typed) == 0;
        const size_t distance = prefix ? 1 : row[k.size()];
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    return best;
}

std::string parse_error_text(const CLI::ParseError& e)
{
    // CLI11 writes a failed check as "NAME: must be ..."; erasing the colon gives "NAME must be
    // ...", which reads as one sentence.
    std::string text = e.what();
    // Our checks say "must be ..."; the library puts "NAME: " before them.
    const size_t must = text.find(": must be ");
    if (must != std::string::npos)
        text.erase(must, 1);
    return text;
}

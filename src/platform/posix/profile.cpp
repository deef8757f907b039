// The profile as an INI file: "[section]" lines and "key=value" lines, in
// $XDG_CONFIG_HOME/kivo/profile.ini (or ~/.config/kivo/profile.ini). Writes
// go to a temporary file that replaces the old one, so a crash never leaves a
// half-written profile.
#include "platform/profile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Empty when neither an absolute XDG_CONFIG_HOME nor a non-empty HOME is set; reads then give the
// default and writes fail.
std::string profile_folder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0])
            return {};
        base = std::string(home) + "/.config";
    }
    return base + "/kivo";
}

// A missing or unreadable file gives no lines. Carriage returns are dropped anywhere, so CRLF
// files read like LF ones. A last line without a newline is kept unless it is empty.
std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty())
        lines.push_back(line);
    std::fclose(f);
    return lines;
}

std::string trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// For example, "  [video] " names the section "video", and "[]" names the empty section.
bool is_section(const std::string& line, std::string* name)
{
    const std::string t = trimmed(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    *name = t.substr(1, t.size() - 2);
    return true;
}

// Key names compare without regard to case, as profile keys always have.
bool same_key(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

bool key_line(const std::string& line, std::string* key, std::string* value)
{
    // Only the first '=' splits, so "a = b=c" gives the key "a" and the value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    *key = trimmed(line.substr(0, eq));
    *value = trimmed(line.substr(eq + 1));
    return true;
}

} // namespace

size_t plat_profile_read(const char* section, const char* key, const char* default_value, char* out, size_t size)
{
    if (size == 0)
        return 0;
    const std::string folder = profile_folder();
    std::string found = default_value ? default_value : "";
    if (!folder.empty()) {
        std::string current, k, v;
        // Lines before any header belong to the section "" and match only when section is "". The
        // first matching line in the file wins.
        for (const std::string& line : read_lines(folder + "/profile.ini")) {
            std::string name;
            if (is_section(line, &name))
                current = name;
            else if (same_key(current, section) && key_line(line, &k, &v) && same_key(k, key)) {
                found = v;
                break;
            }
        }
    }
    // The value is cut to fit: with size 4, "hello" comes back as "hel" and the result is 3.
    const size_t n = found.size() < size - 1 ? found.size() : size - 1;
    std::memcpy(out, found.data(), n);
    out[n] = 0;
    return n;
}

int plat_profile_write(const char* section, const char* key, const char* value)
{
    const std::string folder = profile_folder();
    // A value holding a newline would become two lines, so it is refused.
    if (folder.empty() || std::strchr(value, '\n'))
        return 0;
    const size_t slash = folder.rfind('/');
    // Creates the parent folder first and ignores any failure there; the next mkdir reports a real
    // problem.
    mkdir(folder.substr(0, slash).c_str(), 0755);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return 0;
    const std::string path = folder + "/profile.ini";
    std::vector<std::string> lines = read_lines(path);
    const std::string entry = std::string(key) + "=" + value;
    std::string current, k, v;
    // One past the matching header or past its last non-blank line, so a new key lands before any
    // trailing blank lines; SIZE_MAX means the section is absent.
    size_t section_end = SIZE_MAX;
    bool done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        std::string name;
        if (is_section(lines[i], &name)) {
            current = name;
            if (same_key(name, section))
                section_end = i + 1;
        } else if (same_key(current, section)) {
            if (key_line(lines[i], &k, &v) && same_key(k, key)) {
                lines[i] = entry;
                done = true;
            } else if (!trimmed(lines[i]).empty()) {
                section_end = i + 1;
            }
        }
    }
    if (!done) {
        if (section_end == SIZE_MAX) {
            // A missing section is appended at the end of the file with its one entry.
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(section_end), entry);
        }
    }
    // The process id gives each process its own temporary file, so two writers do not share one.
    const std::string temp = path + ".new" + std::to_string(getpid());
    FILE* f = std::fopen(temp.c_str(), "w");
    if (!f)
        return 0;
    bool ok = true;
    for (const std::string& line : lines)
        ok = ok && std::fprintf(f, "%s\n", line.c_str()) >= 0;
    // fclose is checked too, because buffered lines may only be written there.
    ok = (std::fclose(f) == 0) && ok;
    // rename replaces the old profile in one step. On any failure the temporary file is removed
    // and the old profile stays as it was.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}

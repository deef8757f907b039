/*
 * Parses size and rate amounts with decimal or binary prefixes, and draws the one-line progress
 * display of an encode pass: begin() sets it up, frame() redraws it as frames finish and finish()
 * ends the line.
 */
#include "encode_rate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Accepts only a positive number with an optional k, M or G prefix (Ki, Mi, Gi for binary) and an
// optional B or bit unit: "1.5Mi" gives 1572864 and "64kbit" gives 64000; the result must lie
// between 1 and 2^40.
bool encode_parse_amount(const std::string& text, double* value)
{
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v) || v <= 0)
        return false;
    std::string unit(end);
    double scale = 1;
    const char* prefixes = "kMG";
    if (!unit.empty() && std::strchr(prefixes, unit[0])) {
        const int power = static_cast<int>(std::strchr(prefixes, unit[0]) - prefixes) + 1;
        const bool binary = unit.size() > 1 && unit[1] == 'i';
        scale = std::pow(binary ? 1024.0 : 1000.0, power);
        unit.erase(0, binary ? 2 : 1);
    }
    if (!unit.empty() && unit != "B" && unit != "bit")
        return false;
    *value = v * scale;
    return *value >= 1 && *value <= 1099511627776.0;
}

void EncodeProgress::begin(bool show, double video_fps, uint32_t frames, const std::string& label)
{
    on = show;
    fps = video_fps;
    total = frames;
    pass = label;
    start = last = std::chrono::steady_clock::now();
}

void EncodeProgress::frame(uint32_t done, uint64_t bytes)
{
    if (!on)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws at most about four times a second, but a call with done equal to total always draws.
    if (now - last < std::chrono::milliseconds(250) && done != total)
        return;
    last = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double speed = seconds > 0 ? done / seconds : 0;
    // Bits per second from the mean frame size: 50000 bytes over 25 frames at 25 fps is 400000,
    // shown as 400 kbit/s.
    const double rate = done ? bytes * 8.0 * fps / done : 0;
    char eta[48] = "";
    if (total > done && speed > 0) {
        const long left = std::lround((total - done) / speed);
        std::snprintf(eta, sizeof eta, ", %ld:%02ld left", left / 60, left % 60);
    }
    char of[24] = "";
    if (total)
        std::snprintf(of, sizeof of, "/%u", total);
    // The trailing spaces wipe the end of a longer earlier line.
    std::fprintf(stderr, "\r%sframe %u%s, %.1f fps, %.0f kbit/s%s    ", pass.c_str(), done, of, speed, rate / 1000, eta);
    std::fflush(stderr);
}

void EncodeProgress::finish()
{
    if (on)
        std::fputc('\n', stderr);
}

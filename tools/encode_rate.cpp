#include "encode_rate.h"

#include "core/stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    if (now - last < std::chrono::milliseconds(250) && done != total)
        return;
    last = now;
    const double seconds = std::chrono::duration<double>(now - start).count();
    const double speed = seconds > 0 ? done / seconds : 0;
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

// Each frame's packet bytes besides the video (the audio parts and their
// length words), from the audio coded for the expected frame count: exact
// when the count is known, else estimated from the input's size (at most
// ten minutes' worth). The last entry stands for any frame past the end.
std::vector<uint32_t> encode_audio_shares(const EncodeAudio& tracks, uint32_t count, uint32_t width, uint32_t height,
                                          uint32_t rate_num, uint32_t rate_den, std::FILE* input)
{
    if (tracks.tracks.empty())
        return {0};
    const bool known = count != 0;
    if (!count && input && input != stdin) {
        const long at = std::ftell(input);
        if (at >= 0 && std::fseek(input, 0, SEEK_END) == 0) {
            const long end = std::ftell(input);
            const uint64_t frame = 6 + uint64_t{width} * height * 3 / 2;
            count = static_cast<uint32_t>(std::min<uint64_t>({end > at ? (end - at) / frame : 0, 600ull * rate_num / rate_den, 1u << 20}));
            std::fseek(input, at, SEEK_SET);
        }
    }
    if (!count)
        count = std::max<uint32_t>(1, static_cast<uint32_t>(60ull * rate_num / rate_den));
    EncodeAudio audio = tracks; // coded again, whole, at the end
    for (EncodeAudio::Track& t : audio.tracks) {
        const uint64_t length = uint64_t{count} * t.settings.rate * rate_den / rate_num * t.settings.channels;
        if (t.samples.size() > length)
            t.samples.resize(length);
    }
    ContainerInfo info;
    std::vector<ContainerFrame> frames(count);
    if (!audio.code(rate_num, rate_den, &info, &frames).empty())
        return {0};
    std::vector<uint32_t> shares;
    uint64_t sum = 0;
    for (const ContainerFrame& f : frames) {
        shares.push_back(static_cast<uint32_t>(container_packet(f, info.tracks.size()).size()));
        sum += shares.back();
    }
    shares.push_back(known ? shares.back() : static_cast<uint32_t>(sum / count));
    return shares;
}

// The peak window of a finished file, every window counted.
uint32_t encode_file_peak(const std::vector<uint8_t>& file, uint32_t tracks, uint32_t window, uint32_t* first_frame)
{
    const uint32_t count = static_cast<uint32_t>(file[8] | file[9] << 8 | file[10] << 16 | uint32_t{file[11]} << 24);
    std::vector<uint32_t> index(count + 1);
    const size_t at = KIVO_HEADER_SIZE + 12 * size_t{tracks};
    for (uint32_t i = 0; i <= count; i++) {
        const uint8_t* p = &file[at + 4 * i];
        index[i] = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
    }
    return stream_peak_window(index.data(), count, window, first_frame);
}

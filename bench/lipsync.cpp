// Lip sync measured from outside: plays a clip whose frames carry their
// number through the real player, once per blitting style and sound driver,
// with SDL's disk sound driver, and prints how far the sound heard when each
// frame was presented is from that frame's time, as JSON.
//
//   kivo_bench_lipsync [--seconds N] [--styles 1,2,...] [--drivers dsnd,wout]
//                      [--pause] [--seeks] [--repeat N] [--keep DIR] [--trace]
//
// Run it under an X server (xvfb-run -a) or with SDL_VIDEODRIVER=offscreen.
// Each run starts this program again as the player (--child), with a hook
// that logs, for every presented frame, its number, the time and the sound
// output's own position (frames since it opened). The disk driver writes
// exactly what the output played, so the output frame at that position is
// found in the clip's decoded PCM (the audio is noise: every stretch of it
// is unique), and its place there is the sound's time. Offset = sound time -
// picture time: positive when the sound is early, negative when late.
// --pause adds a space-bar pause, three Enter frame steps and a focus loss
// and return to every run (posted as window messages by the hook); --seeks
// adds four seeks by the arrow keys and Home (forward, back, into the last
// second, from the last second to the start) and reports the median offset
// after each; --repeat plays every case that many times and reports the
// spread of the runs' medians (a start that decides its offset by a race
// shows as two groups); --trace prints every frame's offset on standard
// error.
#include "base/timer.h"
#include "core/stream.h"
#include "display/blit.h"
#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "encoder/synthetic.h"
#include "encoder/venc.h"
#include "encoder/y4m.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/sound_device.h"
#include "player/options.h"
#include "player/player.h"
#include "player/source.h"
#include "sound/capture.h"
#include "sound/sound.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100, kChannels = 2, kFps = 30, kWidth = 160, kHeight = 120;

// ---- The clip.

// Frame i shows i + 1 as sixteen binary blocks (white = 1) over bars.
void stamp_number(Y4mFrame* f, uint32_t number)
{
    for (uint32_t bit = 0; bit < 16; bit++) {
        const uint8_t v = number >> bit & 1 ? 235 : 16;
        for (uint32_t y = 0; y < 8; y++)
            for (uint32_t x = 0; x < 8; x++)
                f->y[(y + 4) * kWidth + bit * 10 + x] = v;
    }
}

std::vector<uint8_t> make_clip(uint32_t seconds)
{
    const uint32_t count = seconds * kFps;
    VencConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.threads = 1;
    VideoEncoder* enc = venc_create(config);
    ContainerInfo info;
    info.width = kWidth;
    info.height = kHeight;
    info.rate_num = kFps;
    info.rate_den = 1;
    info.file_flags = venc_file_flags(config, 0);
    std::vector<ContainerFrame> frames(count);
    for (uint32_t i = 0; i < count; i++) {
        Y4mFrame picture;
        synth_frame(synth_find("bars"), kWidth, kHeight, i, &picture);
        stamp_number(&picture, i + 1);
        VencPicture p{picture.y.data(), picture.cb.data(), picture.cr.data(), nullptr, kWidth, (kWidth + 1) / 2, 0};
        frames[i].key = i % 30 == 0;
        venc_encode_frame(enc, p, frames[i].key, &frames[i].video);
    }
    venc_free(enc);
    AudioEncoderSettings audio;
    audio.rate = kRate;
    audio.channels = kChannels;
    audio.quality = 80;
    std::vector<int16_t> noise(static_cast<size_t>(kRate) * kChannels * seconds);
    uint32_t x = 12345;
    for (int16_t& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(x >> 16) / 4 - 8192);
    }
    // Track id 0: the one the player takes without /T.
    info.tracks.push_back({audio_track_buffer_size(audio, kFps, 1), audio_track_flags(audio), 0});
    const std::vector<ContainerAudio> parts = audio_encode_frames(audio, noise, count, kFps, 1);
    for (uint32_t i = 0; i < count; i++)
        frames[i].audio.push_back(parts[i]);
    std::string error;
    std::vector<uint8_t> file = container_build(info, frames, &error);
    if (file.empty())
        std::fprintf(stderr, "lipsync: %s\n", error.c_str());
    return file;
}

// The clip's PCM as the player's sound service hands it on.
std::vector<uint8_t> decode_pcm(std::vector<uint8_t>& clip)
{
    std::vector<uint8_t> wav;
    SoundCapture capture;
    capture.memory = &wav;
    snd_reset_driver();
    snd_select_driver(capture_driver_entry, &capture);
    stream_overrides()->track_count = 1;
    stream_overrides()->track_ids[0] = 0;
    MemoryImage image{clip.data(), clip.size()};
    VideoStream* s = stream_open(&image, OPEN_FROM_MEMORY | OPEN_TRACKS | OPEN_NO_THREAD);
    if (!s)
        return {};
    for (uint32_t n = 1; n <= s->frame_count; n++) {
        stream_do_frame(s);
        if (n < s->frame_count)
            stream_next_frame(s);
    }
    snd_play_out(s, 0);
    stream_close(s);
    snd_reset_driver();
    return wav.size() > 44 ? std::vector<uint8_t>(wav.begin() + 44, wav.end()) : std::vector<uint8_t>{};
}

// ---- The player side (--child LOG ARGS...).

FILE* g_log;
bool g_trace; // --trace: every frame's offset on standard error
bool g_disturb;
bool g_seeks;
uint32_t g_disturb_step;
uint32_t g_seek_step;

// The seeks of --seeks, each once, in order, by the keys a user presses:
// Right 5 s ahead at 1.5 s, Left 5 s back at 7.5 s, Right into the last
// second at 5.5 s before the end, Home once in the last 0.3 s.
void seek_keys(Player* p, uint32_t frame)
{
    const uint32_t count = p->stream->frame_count;
    const uint32_t steps[4] = {kFps * 3 / 2, kFps * 15 / 2, count - kFps * 11 / 2, count - kFps * 3 / 10};
    const uint32_t keys[4] = {PLAT_KEY_RIGHT, PLAT_KEY_LEFT, PLAT_KEY_RIGHT, PLAT_KEY_HOME};
    if (g_seek_step >= 4 || frame < steps[g_seek_step])
        return;
    PlatMessage m{};
    m.window = p->window;
    m.kind = PLAT_MSG_KEY;
    m.key = keys[g_seek_step++];
    player_handle_message(p, m);
}

void on_present(Player*, uint32_t frame)
{
    uint64_t out = 0, first = ~uint64_t{0};
    uint32_t rate = 0;
    const bool known = plat_sound_output_position(&out, &rate, &first) == PLAT_SOUND_OK;
    uint64_t counter = 0, hz = 1;
    plat_perf_counter(&counter);
    plat_perf_frequency(&hz);
    const uint64_t us = static_cast<uint64_t>(static_cast<double>(counter) * 1e6 / static_cast<double>(hz));
    std::fprintf(g_log, "%" PRIu32 " %" PRIu64 " %" PRIu64 " %" PRIu32 " %" PRIu64 "\n", frame, us, known ? out : 0,
                 rate, known ? first : ~uint64_t{0});
}

void on_frame_done(Player* p, uint32_t frame)
{
    if (g_seeks)
        seek_keys(p, frame);
    if (!g_disturb)
        return;
    // At 1/3 of the clip a pause of 700 ms by space, three frame steps by
    // Enter, space again; at 2/3 a focus loss of 700 ms. The messages go
    // straight to the window procedure, as the window's would, once the
    // frame's work is done (the next frame's packet loaded), where the
    // message loop would take them.
    const uint32_t third = p->stream->frame_count / 3;
    PlatMessage m{};
    m.window = p->window;
    if (frame == third && g_disturb_step == 0) {
        g_disturb_step = 1;
        m.kind = PLAT_MSG_CHAR;
        m.character = 32;
        player_handle_message(p, m);
        plat_sleep(700);
        for (int i = 0; i < 3; i++) {
            m.character = 13;
            player_handle_message(p, m);
            // The step's frame comes from the loop: wait for it like a user.
            while (stream_wait(p->stream))
                plat_sleep(2);
            player_frame(p);
        }
        plat_sleep(300);
        m.character = 32;
        player_handle_message(p, m);
    } else if (frame == 2 * third && g_disturb_step == 1) {
        g_disturb_step = 2;
        m.kind = PLAT_MSG_FOCUS_LOST;
        player_handle_message(p, m);
        plat_sleep(700);
        m.kind = PLAT_MSG_FOCUS_GAINED;
        player_handle_message(p, m);
    }
}

int child(const char* log, bool disturb, bool seeks, int argc, char** argv)
{
    g_log = std::fopen(log, "w");
    if (!g_log)
        return 1;
    g_disturb = disturb;
    g_seeks = seeks;
    player_present_hook = on_present;
    player_frame_done_hook = on_frame_done;
    char args[CMD_LINE_SIZE], line[CMD_LINE_SIZE];
    if (!cmd_join_args(argc, argv, args, sizeof args) || !cmd_assemble(line, player_builtin_area(), args))
        return 1;
    static Player player;
    if (opt_parse_all(line, &player.options, OptEnvironment{1280, 1024, ""}) != OPT_OK)
        return 1;
    const int r = player_run(&player, line);
    std::fclose(g_log);
    return r;
}

// ---- The analysis.

struct Present {
    uint32_t frame;
    uint64_t us;
    uint64_t out;   // output frames since the device opened
    uint64_t first; // the first output frame that carried sound, as counted
};

struct Segment {
    uint32_t first_frame = 0; // the first frame presented after a seek (0: the start)
    double median = 0;
    uint32_t matched = 0;
};

struct Result {
    uint32_t presents = 0, matched = 0;
    double median = 0, p5 = 0, p95 = 0, worst = 0, start = 0, end = 0;
    std::vector<Segment> segments; // the play cut at every seek
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const size_t i = static_cast<size_t>(at);
    const double frac = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
}

uint64_t key_at(const uint8_t* p)
{
    uint64_t k;
    std::memcpy(&k, p, 8);
    return k;
}

// Sorted (8 bytes of PCM, sample frame) pairs of the reference.
struct Index {
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    explicit Index(const std::vector<uint8_t>& pcm)
    {
        const size_t frame_bytes = 2 * kChannels;
        for (size_t at = 0; at + 8 <= pcm.size(); at += frame_bytes)
            entries.emplace_back(key_at(&pcm[at]), static_cast<uint32_t>(at / frame_bytes));
        std::sort(entries.begin(), entries.end());
    }
};

Result analyse(const std::vector<Present>& log, const std::vector<uint8_t>& raw, const std::vector<uint8_t>& pcm,
               const Index& index)
{
    Result r;
    const size_t frame_bytes = 2 * kChannels;
    // The system's own silence ahead of the counted output: the file's first
    // sound against the first one the count saw.
    int64_t shift = 0;
    for (size_t i = 0; i + frame_bytes <= raw.size(); i += 2)
        if (raw[i] != 0 || raw[i + 1] != 0) {
            const uint64_t counted = log.empty() ? ~uint64_t{0} : log.back().first;
            if (counted != ~uint64_t{0})
                shift = static_cast<int64_t>(i / frame_bytes) - static_cast<int64_t>(counted);
            break;
        }
    std::vector<double> offsets;
    std::vector<double> times;
    std::vector<std::vector<double>> segment_offsets;
    uint32_t previous = 0;
    for (const Present& p : log) {
        r.presents++;
        // A frame that does not follow the one before (nor repeats it, as a
        // step while paused may) starts a segment: a seek was made.
        if (segment_offsets.empty() || (p.frame != previous + 1 && p.frame != previous)) {
            r.segments.push_back(Segment{segment_offsets.empty() ? 0 : p.frame, 0, 0});
            segment_offsets.emplace_back();
        }
        previous = p.frame;
        const int64_t out_frame = static_cast<int64_t>(p.out) + shift;
        if (out_frame < 0)
            continue;
        const size_t at = static_cast<size_t>(out_frame) * frame_bytes;
        if (at + 64 > raw.size())
            continue;
        const uint64_t k = key_at(&raw[at]);
        if (k == 0)
            continue; // silence: nothing of the clip is heard
        auto it = std::lower_bound(index.entries.begin(), index.entries.end(), std::make_pair(k, 0u));
        bool found = false;
        uint32_t q = 0;
        for (; it != index.entries.end() && it->first == k; ++it) {
            const size_t ref = static_cast<size_t>(it->second) * frame_bytes;
            if (ref + 64 <= pcm.size() && std::memcmp(&pcm[ref], &raw[at], 64) == 0) {
                q = it->second;
                found = true;
                break;
            }
        }
        if (!found)
            continue;
        r.matched++;
        const double sound_ms = q * 1000.0 / kRate;
        const double picture_ms = (p.frame - 1) * 1000.0 / kFps;
        if (g_trace)
            std::fprintf(stderr, "frame %" PRIu32 " at %.1f ms: offset %.1f ms\n", p.frame, p.us / 1000.0,
                         sound_ms - picture_ms);
        offsets.push_back(sound_ms - picture_ms);
        times.push_back(picture_ms);
        segment_offsets.back().push_back(sound_ms - picture_ms);
    }
    for (size_t i = 0; i < r.segments.size(); i++) {
        r.segments[i].median = percentile(segment_offsets[i], 0.5);
        r.segments[i].matched = static_cast<uint32_t>(segment_offsets[i].size());
    }
    if (offsets.empty())
        return r;
    r.median = percentile(offsets, 0.5);
    r.p5 = percentile(offsets, 0.05);
    r.p95 = percentile(offsets, 0.95);
    for (double o : offsets)
        if (std::fabs(o) > std::fabs(r.worst))
            r.worst = o;
    // Drift: the median of the first and of the last two seconds of picture.
    std::vector<double> first, last;
    const double end_time = times.back();
    for (size_t i = 0; i < offsets.size(); i++) {
        if (times[i] < 2000)
            first.push_back(offsets[i]);
        if (times[i] > end_time - 2000)
            last.push_back(offsets[i]);
    }
    r.start = percentile(first, 0.5);
    r.end = percentile(last, 0.5);
    return r;
}

std::vector<uint8_t> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Present> read_log(const std::string& path)
{
    std::vector<Present> out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return out;
    Present p{};
    uint32_t rate = 0;
    while (std::fscanf(f, "%" SCNu32 " %" SCNu64 " %" SCNu64 " %" SCNu32 " %" SCNu64, &p.frame, &p.us, &p.out, &rate,
                       &p.first) == 5)
        out.push_back(p);
    std::fclose(f);
    return out;
}

std::vector<int> parse_list(const char* text)
{
    std::vector<int> out;
    while (*text) {
        out.push_back(std::atoi(text));
        const char* comma = std::strchr(text, ',');
        if (!comma)
            break;
        text = comma + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        bool disturb = false, seeks = false;
        int skip = 3;
        for (; skip < argc; skip++) {
            if (std::strcmp(argv[skip], "--pause") == 0)
                disturb = true;
            else if (std::strcmp(argv[skip], "--seeks") == 0)
                seeks = true;
            else
                break;
        }
        return child(argv[2], disturb, seeks, argc - skip, argv + skip);
    }
    uint32_t seconds = 10;
    std::vector<int> styles = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<std::string> drivers = {"dsnd", "wout"};
    bool disturb = false, seeks = false;
    uint32_t repeat = 1;
    std::string dir;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = static_cast<uint32_t>(std::max(3, std::atoi(argv[++i])));
        else if (a == "--styles" && i + 1 < argc)
            styles = parse_list(argv[++i]);
        else if (a == "--drivers" && i + 1 < argc) {
            drivers.clear();
            for (std::string d = argv[++i]; !d.empty();) {
                const size_t comma = d.find(',');
                drivers.push_back(d.substr(0, comma));
                d = comma == std::string::npos ? "" : d.substr(comma + 1);
            }
        } else if (a == "--pause")
            disturb = true;
        else if (a == "--seeks")
            seeks = true;
        else if (a == "--repeat" && i + 1 < argc)
            repeat = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--keep" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--trace")
            g_trace = true;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--styles 1,2,..] [--drivers dsnd,wout] [--pause] "
                                 "[--seeks] [--repeat N] [--keep DIR] [--trace]\n", argv[0]);
            return 2;
        }
    }
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kivo_lipsync";
    }
    std::system(("mkdir -p '" + dir + "'").c_str());
    std::vector<uint8_t> clip = make_clip(seconds);
    const std::string clip_path = dir + "/numbered.kiv";
    std::ofstream(clip_path, std::ios::binary).write(reinterpret_cast<const char*>(clip.data()),
                                                     static_cast<std::streamsize>(clip.size()));
    const std::vector<uint8_t> pcm = decode_pcm(clip);
    if (pcm.empty()) {
        std::fprintf(stderr, "lipsync: the clip does not decode\n");
        return 1;
    }
    const Index index(pcm);

    if (seeks && seconds < 10)
        seconds = 10; // room for the four seeks
    std::printf("{\"seconds\": %" PRIu32 ", \"fps\": %" PRIu32 ", \"rate\": %" PRIu32
                ", \"channels\": %" PRIu32 ", \"disturbed\": %s, \"seeks\": %s, \"repeat\": %" PRIu32 ", \"runs\": [",
                seconds, kFps, kRate, kChannels, disturb ? "true" : "false", seeks ? "true" : "false", repeat);
    bool first = true;
    std::string spreads;
    for (const std::string& driver : drivers) {
        for (int style : styles) {
            std::vector<double> medians;
            for (uint32_t round = 0; round < repeat; round++) {
                const std::string log = dir + "/present.log", raw = dir + "/out.raw";
                std::remove(log.c_str());
                std::remove(raw.c_str());
                const std::string command = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw + "' '" + argv[0] +
                                            "' --child '" + log + "'" + (disturb ? " --pause" : "") +
                                            (seeks ? " --seeks" : "") + " '" + clip_path + "' /B" +
                                            std::to_string(style) + (disturb ? "" : " /J") +
                                            (driver == "wout" ? " /Z" : "") + " > /dev/null 2>&1";
                const int status = std::system(command.c_str());
                const std::vector<Present> presents = read_log(log);
                const Result r = analyse(presents, read_all(raw), pcm, index);
                medians.push_back(r.median);
                std::string after;
                for (size_t i = 1; i < r.segments.size(); i++) {
                    char one[96];
                    std::snprintf(one, sizeof one, "%s{\"to_frame\": %" PRIu32 ", \"median_ms\": %.1f, \"matched\": %" PRIu32 "}",
                                  i > 1 ? ", " : "", r.segments[i].first_frame - 1, r.segments[i].median,
                                  r.segments[i].matched);
                    after += one;
                }
                std::printf("%s\n  {\"driver\": \"%s\", \"style\": %d, \"round\": %" PRIu32 ", \"exit\": %d"
                            ", \"presents\": %" PRIu32 ", \"matched\": %" PRIu32 ", \"median_ms\": %.1f"
                            ", \"p5_ms\": %.1f, \"p95_ms\": %.1f, \"worst_ms\": %.1f, \"start_ms\": %.1f"
                            ", \"end_ms\": %.1f, \"drift_ms\": %.1f",
                            first ? "" : ",", driver == "wout" ? "header queue" : "looping buffer", style, round + 1,
                            status, r.presents, r.matched, r.median, r.p5, r.p95, r.worst, r.start, r.end,
                            r.end - r.start);
                if (seeks)
                    std::printf(", \"before_seeks_ms\": %.1f, \"after_seeks\": [%s]",
                                r.segments.empty() ? 0.0 : r.segments[0].median, after.c_str());
                std::printf("}");
                std::fflush(stdout);
                first = false;
            }
            if (repeat > 1) {
                std::sort(medians.begin(), medians.end());
                char one[200];
                std::snprintf(one, sizeof one,
                              "%s\n  {\"driver\": \"%s\", \"style\": %d, \"rounds\": %" PRIu32
                              ", \"lowest_median_ms\": %.1f, \"median_of_medians_ms\": %.1f"
                              ", \"highest_median_ms\": %.1f, \"spread_ms\": %.1f}",
                              spreads.empty() ? "" : ",", driver == "wout" ? "header queue" : "looping buffer", style,
                              repeat, medians.front(), percentile(medians, 0.5), medians.back(),
                              medians.back() - medians.front());
                spreads += one;
            }
        }
    }
    if (repeat > 1)
        std::printf("\n], \"spread_of_medians\": [%s", spreads.c_str());
    std::printf("\n]}\n");
    return 0;
}

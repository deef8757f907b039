// Playback cost: the player's own loop (player_run, as kivoplay runs it)
// plays natural clips with stereo sound for a fixed time in each blitting
// style, and the processor time per second of video is printed as JSON,
// split into video decode, audio (decode and service in the frame step),
// copy/convert (lock, copy, unlock), present, the rest of the main thread
// (its loop, waits, statistics, events) and the other threads (sound and
// input workers, the sound device), with the frames and sound skipped.
//
//   kivo_bench_play [--clips 720p30,1080p60] [--seconds 10] [--styles 1,2,6,9]
//                   [--x11] [--cache DIR]
//
// Headless (SDL's offscreen driver) unless --x11, which plays in a window
// on $DISPLAY (an Xvfb screen of at least 1920x1080 for the 1080p clip).
// Sound goes to SDL's dummy device, which consumes it in real time. Clips
// are made by our encoder from the built-in natural source and kept in the
// cache folder (default: the working folder) for the next run.
//
// The count runs from the first frame's step to the last frame's step, so
// opening, the logo after the clip and the sound's play-out are left out.
// Speed is read from these figures; nothing here fails on it.
#include "base/cost.h"
#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "encoder/synthetic.h"
#include "encoder/venc.h"
#include "encoder/y4m.h"
#include "platform/window.h"
#include "player/options.h"
#include "player/player.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ClipKind {
    const char* name;
    uint32_t width, height, rate;
};

const ClipKind kClips[] = {{"720p30", 1280, 720, 30}, {"1080p60", 1920, 1080, 60}};

// Frames are coded for half the time (one to four seconds) and their
// packets repeated from a key frame on: the decoder does the same work, the
// encoding stays short.
std::vector<uint8_t> make_clip(const ClipKind& k, uint32_t seconds)
{
    const uint32_t frames = seconds * k.rate;
    const uint32_t unique = std::min(frames, std::clamp(seconds / 2, 1u, 4u) * k.rate);
    VencConfig config;
    config.width = k.width;
    config.height = k.height;
    VideoEncoder* enc = venc_create(config);
    if (!enc)
        return {};
    ContainerInfo info;
    info.width = k.width;
    info.height = k.height;
    info.rate_num = k.rate;
    info.rate_den = 1;
    info.file_flags = venc_file_flags(config, 0);
    AudioEncoderSettings sound;
    sound.rate = 44100;
    sound.channels = 2;
    info.tracks.push_back({audio_track_buffer_size(sound, k.rate, 1), audio_track_flags(sound), 0});
    const std::vector<int16_t> pcm = audio_tone(sound.rate, 2, sound.rate * seconds, 440, 0.3);
    std::vector<ContainerAudio> audio = audio_encode_frames(sound, pcm, frames, k.rate, 1);
    std::vector<ContainerFrame> packets(frames);
    for (uint32_t i = 0; i < frames; i++) {
        ContainerFrame& f = packets[i];
        if (i < unique) {
            Y4mFrame picture;
            synth_frame(synth_find("natural"), k.width, k.height, i, &picture);
            VencPicture p{picture.y.data(), picture.cb.data(), picture.cr.data(), nullptr, k.width,
                          (k.width + 1) / 2, 0};
            f.key = i % k.rate == 0;
            venc_encode_frame(enc, p, f.key, &f.video);
        } else {
            f.key = packets[i % unique].key;
            f.video = packets[i % unique].video;
        }
        f.audio.push_back(i < audio.size() ? audio[i] : ContainerAudio{});
    }
    venc_free(enc);
    std::string error;
    std::vector<uint8_t> file = container_build(info, packets, &error);
    if (file.empty())
        std::fprintf(stderr, "cannot build the clip: %s\n", error.c_str());
    return file;
}

// The clip's file in the cache, made when missing.
std::string clip_file(const ClipKind& k, uint32_t seconds, const std::string& cache)
{
    std::string path = cache + "/kivo-play-" + k.name + "-" + std::to_string(seconds) + "s.kiv";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    std::fprintf(stderr, "making %s\n", path.c_str());
    std::vector<uint8_t> data = make_clip(k, seconds);
    FILE* f = std::fopen((path + ".part").c_str(), "wb");
    if (!f || data.empty() || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0 ||
        std::rename((path + ".part").c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return "";
    }
    return path;
}

double ms(uint64_t ns, double seconds)
{
    return seconds > 0 ? double(ns) / 1e6 / seconds : 0;
}

// Plays the clip once in a style and prints its figures as one JSON object.
bool play(const ClipKind& k, uint32_t seconds, const std::string& path, int style, const char* display, bool first)
{
    PlatScreenInfo screen{};
    plat_screen_info(&screen);
    auto player = std::make_unique<Player>();
    char line[CMD_LINE_SIZE];
    std::snprintf(line, sizeof line, "/B%d /J \"%s\"", style, path.c_str());
    if (opt_parse_all(line, &player->options, OptEnvironment{screen.width, screen.height, nullptr}) != OPT_OK) {
        std::fprintf(stderr, "the player refused its options\n");
        return false;
    }
    const int32_t frames = int32_t(seconds * k.rate);
    cost_arm(frames);
    const int code = player_run(player.get(), line);
    const CostMeter m = cost_meter;
    const bool complete = code == 0 && !m.on && m.last_frame > m.first_frame;
    const double video_s = complete ? double(m.last_frame - m.first_frame) / k.rate : 0;
    uint64_t stages = 0;
    for (uint64_t ns : m.stage_ns)
        stages += ns;
    const PlaybackSummary& sum = player->summary;
    std::printf("%s    {\"clip\": \"%s\", \"display\": \"%s\", \"style\": %d, \"complete\": %s, \"video_seconds\": %.3f,\n"
                "     \"cpu_ms_per_video_second\": {\"decode\": %.2f, \"audio\": %.2f, \"copy_convert\": %.2f, "
                "\"present\": %.2f, \"main_rest\": %.2f, \"other_threads\": %.2f, \"total\": %.2f},\n"
                "     \"percent_of_one_core\": %.2f, \"frames\": %u, \"frames_played\": %u, \"skipped_frames\": %u, "
                "\"sound_skips\": %u}",
                first ? "" : ",\n", k.name, display, style, complete ? "true" : "false", video_s,
                ms(m.stage_ns[COST_VIDEO], video_s), ms(m.stage_ns[COST_AUDIO], video_s),
                ms(m.stage_ns[COST_COPY], video_s), ms(m.stage_ns[COST_PRESENT], video_s),
                ms(m.thread_ns > stages ? m.thread_ns - stages : 0, video_s),
                ms(m.process_ns > m.thread_ns ? m.process_ns - m.thread_ns : 0, video_s), ms(m.process_ns, video_s),
                ms(m.process_ns, video_s) / 10, unsigned(frames), sum.frames_played,
                sum.skipped_frames + sum.skipped_blits, sum.sound_skips);
    std::fflush(stdout);
    return complete;
}

// Items of a comma-separated list.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string clips = "720p30,1080p60", styles = "1,2,6,9", cache = ".";
    uint32_t seconds = 10;
    bool x11 = false, one = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--clips")
            clips = value();
        else if (a == "--styles")
            styles = value();
        else if (a == "--seconds")
            seconds = uint32_t(std::atoi(value().c_str()));
        else if (a == "--cache")
            cache = value();
        else if (a == "--x11")
            x11 = true;
        else if (a == "--one")
            one = true; // this process plays one run (the others run it so)
        else {
            std::fprintf(stderr, "usage: %s [--clips 720p30,1080p60] [--seconds N] [--styles 1,2,6,9] [--x11] "
                                 "[--cache DIR]\n", argv[0]);
            return 2;
        }
    }
    if (seconds < 2)
        seconds = 2;
    // The variables are set before SDL starts; a caller's sound driver stays.
    setenv("SDL_VIDEODRIVER", x11 ? "x11" : "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const char* display = x11 ? "x11" : "headless";
    if (!one)
        std::printf("{\"seconds\": %u, \"runs\": [\n", seconds);
    bool first = true, ok = true;
    for (const std::string& name : split(clips)) {
        const ClipKind* k = nullptr;
        for (const ClipKind& c : kClips)
            if (name == c.name)
                k = &c;
        if (!k) {
            std::fprintf(stderr, "unknown clip %s (720p30 or 1080p60)\n", name.c_str());
            return 2;
        }
        const std::string path = clip_file(*k, seconds, cache);
        if (path.empty())
            return 1;
        for (const std::string& style : split(styles)) {
            if (one) {
                ok &= play(*k, seconds, path, std::atoi(style.c_str()), display, true);
                continue;
            }
            // Each run in a process of its own, so that no run inherits
            // another's windows, display state or threads.
            std::printf("%s", first ? "" : ",\n");
            std::fflush(stdout);
            const std::string command = std::string("\"") + argv[0] + "\" --one --clips " + k->name + " --styles " +
                                        style + " --seconds " + std::to_string(seconds) + " --cache \"" + cache +
                                        "\"" + (x11 ? " --x11" : "");
            ok &= std::system(command.c_str()) == 0;
            first = false;
        }
    }
    if (!one)
        std::printf("\n]}\n");
    // An incomplete run (the player failed) is an error; slowness is not.
    return ok ? 0 : 1;
}

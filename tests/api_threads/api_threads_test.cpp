// Four videos decoded on four threads at once through the public interface
// (the ThreadSanitizer stage runs this program): each thread's pictures and
// sound must equal what the same video gives decoded alone, and no video's
// open, decode, seek, copy or close may disturb another's.
#include "clips.h"
#include "fixtures.h"

#include "kivo/kivo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Result {
    std::vector<uint64_t> pictures; // a hash per frame, then one per seek
    std::vector<int16_t> sound;
    int failures = 0;
};

uint64_t hash(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// Opens, decodes every frame into the given format, reads the sound, seeks
// back and forth, closes.
Result decode(const std::string& path, int format)
{
    Result r;
    KivoVideo* v = nullptr;
    if (kivo_open_file(path.c_str(), nullptr, &v) != KIVO_OK) {
        r.failures++;
        return r;
    }
    KivoInfo info;
    kivo_get_info(v, &info);
    const int32_t pitch = int32_t(info.width) * kivo_format_bytes_per_pixel(format);
    std::vector<uint8_t> frame(kivo_frame_size(v, format, pitch));
    auto copy = [&] {
        if (kivo_copy_frame(v, frame.data(), pitch, format, 0) != KIVO_OK)
            r.failures++;
        r.pictures.push_back(hash(frame));
    };
    int16_t block[4096];
    while (kivo_next_frame(v) == KIVO_OK) {
        copy();
        int64_t n;
        while ((n = kivo_read_audio(v, 0, block, 1024)) > 0)
            r.sound.insert(r.sound.end(), block, block + n * info.tracks[0].channels);
    }
    for (uint32_t n : {info.frame_count / 2, 3u, info.frame_count, 1u}) {
        if (kivo_seek(v, n, 0) != KIVO_OK)
            r.failures++;
        copy();
    }
    kivo_close(v);
    return r;
}

TEST(ApiThreads, FourVideosOnFourThreadsDecodeAsAlone)
{
    TempDir dir;
    const char* sources[4] = {"zoneplate", "bars", "zoneplate", "bars"};
    const int formats[4] = {KIVO_FORMAT_BGRA, KIVO_FORMAT_RGB565, KIVO_FORMAT_YUY2, KIVO_FORMAT_RGB24};
    std::vector<std::string> paths;
    for (int i = 0; i < 4; i++) {
        EncodedClip clip = encode_clip(64 + 16 * i, 48, 24, 8, sources[i], 1);
        paths.push_back(dir.file("clip" + std::to_string(i) + ".kiv"));
        std::FILE* f = std::fopen(paths.back().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(clip.file.data(), 1, clip.file.size(), f);
        std::fclose(f);
    }
    std::vector<Result> alone;
    for (int i = 0; i < 4; i++)
        alone.push_back(decode(paths[i], formats[i]));
    std::vector<Result> together(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&, i] { together[i] = decode(paths[i], formats[i]); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(together[i].failures, 0) << i;
        EXPECT_EQ(alone[i].pictures.size(), 24u + 4u) << i;
        EXPECT_EQ(together[i].pictures, alone[i].pictures) << i;
        EXPECT_FALSE(alone[i].sound.empty()) << i;
        EXPECT_EQ(together[i].sound, alone[i].sound) << i;
    }
}

// An engine's audio thread reads the sound while the video's thread decodes
// and copies: it gets the same samples as reading after every frame.
TEST(ApiThreads, SoundReadOnAnotherThreadEqualsSoundReadInStep)
{
    const EncodedClip clip = encode_clip(64, 48, 60, 10, "zoneplate", 1);
    KivoOptions options{};
    options.audio_buffer_ms = 5000; // the whole clip: the audio thread never loses sound
    auto open = [&] {
        KivoVideo* v = nullptr;
        EXPECT_EQ(kivo_open_memory(clip.file.data(), clip.file.size(), &options, &v), KIVO_OK);
        return v;
    };
    // In step, on one thread.
    std::vector<int16_t> in_step;
    int16_t block[2048];
    KivoVideo* v = open();
    ASSERT_NE(v, nullptr);
    KivoInfo info;
    kivo_get_info(v, &info);
    const uint32_t channels = info.tracks[0].channels;
    while (kivo_next_frame(v) == KIVO_OK) {
        int64_t n;
        while ((n = kivo_read_audio(v, 0, block, 512)) > 0)
            in_step.insert(in_step.end(), block, block + n * channels);
    }
    kivo_close(v);
    ASSERT_FALSE(in_step.empty());

    v = open();
    std::atomic<bool> decoding_done{false};
    std::vector<int16_t> apart;
    std::thread audio([&] {
        for (;;) {
            const bool last_round = decoding_done.load();
            const int64_t n = kivo_read_audio(v, 0, block, 333);
            if (n > 0) {
                apart.insert(apart.end(), block, block + n * channels);
                EXPECT_EQ(kivo_audio_position(v, 0), int64_t(apart.size() / channels));
            } else if (last_round) {
                break;
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<uint8_t> frame(size_t(info.width) * info.height * 4);
    while (kivo_next_frame(v) == KIVO_OK)
        kivo_copy_frame(v, frame.data(), int32_t(info.width * 4), KIVO_FORMAT_BGRA, KIVO_COPY_CHANGED_ONLY);
    decoding_done = true;
    audio.join();
    EXPECT_EQ(kivo_audio_dropped(v, 0), 0u);
    EXPECT_EQ(apart, in_step);
    kivo_close(v);
}

} // namespace

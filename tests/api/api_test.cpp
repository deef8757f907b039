// The public C interface, used as a program outside the project uses it:
// every open gives the pictures and the sound `kivo decode` gives, seeks give
// the pictures of sequential decoding, and broken files give clear statuses.
#include "clips.h"
#include "fixtures.h"
#include "run_tool.h"

#include "kivo/kivo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t FRAMES = 40;
constexpr uint32_t KEY_INTERVAL = 12;

struct Clip {
    EncodedClip clip;
    TempDir dir;
    std::string path;
    std::vector<uint8_t> bgra;  // `kivo decode --raw - --format bgra`
    std::vector<uint8_t> wav[2]; // `kivo decode --wav` of tracks 1 and 2, without the header
};

const Clip& clip()
{
    static Clip* c = [] {
        auto* k = new Clip;
        k->clip = encode_clip(96, 64, FRAMES, KEY_INTERVAL, "zoneplate", 2);
        k->path = k->dir.file("clip.kiv");
        {
            std::FILE* f = std::fopen(k->path.c_str(), "wb");
            EXPECT_NE(f, nullptr);
            std::fwrite(k->clip.file.data(), 1, k->clip.file.size(), f);
            std::fclose(f);
        }
        ToolResult r = run_tool("decode -q " + shell_quote(k->path) + " --raw - --format bgra");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        k->bgra.assign(r.out.begin(), r.out.end());
        for (int t = 0; t < 2; t++) {
            const std::string wav = k->dir.file("t" + std::to_string(t) + ".wav");
            r = run_tool("decode -q " + shell_quote(k->path) + " --wav " + shell_quote(wav) + " --track " +
                         std::to_string(t + 1));
            EXPECT_EQ(r.exit_code, 0) << r.err;
            std::vector<uint8_t> bytes = read_file_bytes(wav);
            EXPECT_GT(bytes.size(), 44u);
            k->wav[t].assign(bytes.begin() + std::min<size_t>(44, bytes.size()), bytes.end());
        }
        return k;
    }();
    return *c;
}

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    int closed = 0;
    int sized = 0;
};

int64_t reader_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    auto* r = static_cast<MemoryReader*>(user);
    if (offset >= r->bytes->size())
        return 0;
    // Short answers on purpose: the library must ask again.
    size_t n = std::min<size_t>({size, r->bytes->size() - offset, 5000});
    std::memcpy(buffer, r->bytes->data() + offset, n);
    return static_cast<int64_t>(n);
}

void reader_close(void* user)
{
    static_cast<MemoryReader*>(user)->closed++;
}

int64_t reader_size(void* user)
{
    auto* r = static_cast<MemoryReader*>(user);
    r->sized++;
    return int64_t(r->bytes->size());
}

enum class Open { File, Memory, Reader };

struct Opened {
    KivoVideo* video = nullptr;
    MemoryReader reader;
    int status = 0;
    char error[200] = "";
};

void open_as(Open how, const std::vector<uint8_t>& bytes, const std::string& path, Opened* o,
             KivoOptions* options_in = nullptr)
{
    KivoOptions options{};
    if (options_in)
        options = *options_in;
    options.error_text = o->error;
    options.error_text_size = sizeof o->error;
    o->reader.bytes = &bytes;
    switch (how) {
    case Open::File:
        o->status = kivo_open_file(path.c_str(), &options, &o->video);
        break;
    case Open::Memory:
        o->status = kivo_open_memory(bytes.data(), bytes.size(), &options, &o->video);
        break;
    case Open::Reader: {
        KivoReader reader{reader_read, reader_size, reader_close, &o->reader};
        o->status = kivo_open_reader(&reader, &options, &o->video);
        break;
    }
    }
}

std::vector<uint8_t> bgra_frame(KivoVideo* v, uint32_t flags = 0)
{
    KivoInfo info;
    kivo_get_info(v, &info);
    std::vector<uint8_t> out(size_t(info.width) * info.height * 4);
    EXPECT_EQ(kivo_copy_frame(v, out.data(), int32_t(info.width * 4), KIVO_FORMAT_BGRA, flags), KIVO_OK);
    return out;
}

std::vector<uint8_t> expected_frame(uint32_t n)
{
    const size_t size = 96 * 64 * 4;
    const auto& all = clip().bgra;
    return std::vector<uint8_t>(all.begin() + (n - 1) * size, all.begin() + n * size);
}

class ApiOpen : public testing::TestWithParam<Open> {};

TEST_P(ApiOpen, EveryFrameAndTheSoundEqualTheTool)
{
    const Clip& c = clip();
    ASSERT_EQ(c.bgra.size(), size_t(96) * 64 * 4 * FRAMES);
    Opened o;
    open_as(GetParam(), c.clip.file, c.path, &o);
    ASSERT_EQ(o.status, KIVO_OK) << o.error;
    KivoInfo info;
    kivo_get_info(o.video, &info);
    EXPECT_EQ(info.width, 96u);
    EXPECT_EQ(info.height, 64u);
    EXPECT_EQ(info.frame_count, FRAMES);
    EXPECT_EQ(info.rate_num, 30u);
    EXPECT_EQ(info.rate_den, 1u);
    EXPECT_DOUBLE_EQ(info.duration, FRAMES / 30.0);
    EXPECT_EQ(info.key_frame_count, (FRAMES + KEY_INTERVAL - 1) / KEY_INTERVAL);
    EXPECT_EQ(info.track_count, 2u);
    EXPECT_EQ(info.tracks[0].id, 1u);
    EXPECT_EQ(info.tracks[0].rate, 22050u);
    EXPECT_EQ(info.tracks[0].channels, 2u);
    EXPECT_EQ(info.tracks[1].rate, 11025u);
    EXPECT_EQ(info.tracks[1].channels, 1u);
    EXPECT_EQ(info.tracks[1].open, 1u);
    EXPECT_EQ(kivo_frame_number(o.video), 0u);
    std::vector<uint8_t> buffer(96 * 64 * 4);
    EXPECT_EQ(kivo_copy_frame(o.video, buffer.data(), 96 * 4, KIVO_FORMAT_BGRA, 0), KIVO_ERROR_STATE);

    std::vector<int16_t> sound[2];
    std::vector<uint8_t> changed_only(96 * 64 * 4);
    for (uint32_t n = 1; n <= FRAMES; n++) {
        ASSERT_EQ(kivo_next_frame(o.video), KIVO_OK) << n;
        EXPECT_EQ(kivo_frame_number(o.video), n);
        EXPECT_EQ(bgra_frame(o.video), expected_frame(n)) << "frame " << n;
        // A buffer that keeps the previous frame: only what changed is converted.
        ASSERT_EQ(kivo_copy_frame(o.video, changed_only.data(), 96 * 4, KIVO_FORMAT_BGRA, KIVO_COPY_CHANGED_ONLY),
                  KIVO_OK);
        EXPECT_EQ(changed_only, expected_frame(n)) << "changed-only copy of frame " << n;
        for (int t = 0; t < 2; t++) {
            int16_t block[700];
            int64_t got;
            while ((got = kivo_read_audio(o.video, t, block, 350)) > 0)
                sound[t].insert(sound[t].end(), block, block + got * (t ? 1 : 2));
            EXPECT_EQ(got, 0);
        }
    }
    EXPECT_EQ(kivo_next_frame(o.video), KIVO_END);
    EXPECT_EQ(kivo_frame_number(o.video), FRAMES);
    for (int t = 0; t < 2; t++) {
        EXPECT_EQ(kivo_audio_dropped(o.video, t), 0u);
        const auto* bytes = reinterpret_cast<const uint8_t*>(sound[t].data());
        std::vector<uint8_t> got(bytes, bytes + sound[t].size() * 2);
        ASSERT_LE(got.size(), c.wav[t].size());
        EXPECT_GT(got.size(), 0u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), c.wav[t].begin())) << "track " << t;
        // What the tool writes beyond is the silence it plays out at the end.
        for (size_t i = got.size(); i < c.wav[t].size(); i++)
            ASSERT_EQ(c.wav[t][i], 0) << "track " << t << " byte " << i;
    }
    kivo_close(o.video);
    if (GetParam() == Open::Reader) {
        EXPECT_EQ(o.reader.closed, 1);
        EXPECT_EQ(o.reader.sized, 1);
    }
}

TEST_P(ApiOpen, SeeksToRandomFramesGiveTheSequentialPictures)
{
    const Clip& c = clip();
    Opened o;
    open_as(GetParam(), c.clip.file, c.path, &o);
    ASSERT_EQ(o.status, KIVO_OK) << o.error;
    std::mt19937 rng(7);
    std::vector<uint8_t> changed_only(96 * 64 * 4);
    for (int i = 0; i < 15; i++) {
        const uint32_t n = 1 + rng() % FRAMES;
        ASSERT_EQ(kivo_seek(o.video, n, 0), KIVO_OK);
        EXPECT_EQ(kivo_frame_number(o.video), n);
        EXPECT_EQ(bgra_frame(o.video), expected_frame(n)) << "seek to " << n;
        ASSERT_EQ(kivo_copy_frame(o.video, changed_only.data(), 96 * 4, KIVO_FORMAT_BGRA, KIVO_COPY_CHANGED_ONLY),
                  KIVO_OK);
        EXPECT_EQ(changed_only, expected_frame(n)) << "changed-only copy after a seek to " << n;
        if (n < FRAMES) {
            ASSERT_EQ(kivo_next_frame(o.video), KIVO_OK);
            EXPECT_EQ(bgra_frame(o.video), expected_frame(n + 1)) << "after a seek to " << n;
        }
        const uint32_t key = (n - 1) / KEY_INTERVAL * KEY_INTERVAL + 1;
        ASSERT_EQ(kivo_seek(o.video, n, KIVO_SEEK_KEY_FRAME), KIVO_OK);
        EXPECT_EQ(kivo_frame_number(o.video), key);
        EXPECT_EQ(bgra_frame(o.video), expected_frame(key));
    }
    kivo_close(o.video);
}

INSTANTIATE_TEST_SUITE_P(Opens, ApiOpen, testing::Values(Open::File, Open::Memory, Open::Reader),
                         [](const testing::TestParamInfo<Open>& i) {
                             return std::string(i.param == Open::File     ? "File"
                                                : i.param == Open::Memory ? "Memory"
                                                                          : "Reader");
                         });

TEST(Api, BottomUpCopiesAndOtherFormatsMatchTheTopDownOnes)
{
    const Clip& c = clip();
    KivoVideo* v = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
    ASSERT_EQ(kivo_seek(v, 17, 0), KIVO_OK);
    for (int format = KIVO_FORMAT_BGR24; format <= KIVO_FORMAT_UYVY; format++) {
        const int bpp = kivo_format_bytes_per_pixel(format);
        const int32_t pitch = 96 * bpp + 8;
        std::vector<uint8_t> down(kivo_frame_size(v, format, pitch)), up(down.size());
        ASSERT_EQ(kivo_copy_frame(v, down.data(), pitch, format, 0), KIVO_OK);
        // A negative pitch: the pointer is the top row, rows walk backwards.
        ASSERT_EQ(kivo_copy_frame(v, up.data() + size_t(63) * pitch, -pitch, format, 0), KIVO_OK);
        for (int y = 0; y < 64; y++)
            ASSERT_EQ(std::memcmp(down.data() + size_t(y) * pitch, up.data() + size_t(63 - y) * pitch, 96 * bpp), 0)
                << "format " << format << " row " << y;
    }
    std::vector<uint8_t> yv12(kivo_frame_size(v, KIVO_FORMAT_YV12, 96));
    EXPECT_EQ(kivo_copy_frame(v, yv12.data(), 96, KIVO_FORMAT_YV12, 0), KIVO_OK);
    EXPECT_EQ(kivo_copy_frame(v, yv12.data(), -96, KIVO_FORMAT_YV12, 0), KIVO_ERROR_UNSUPPORTED);
    EXPECT_EQ(kivo_copy_frame(v, yv12.data(), 96, 99, 0), KIVO_ERROR_ARGUMENT);
    EXPECT_EQ(kivo_copy_frame(v, yv12.data(), 10, KIVO_FORMAT_BGRA, 0), KIVO_ERROR_ARGUMENT);

    KivoPlanes planes;
    ASSERT_EQ(kivo_get_planes(v, &planes), KIVO_OK);
    EXPECT_EQ(planes.width, 96u);
    EXPECT_EQ(planes.height, 64u);
    EXPECT_EQ(std::memcmp(planes.y, yv12.data(), 96), 0); // the first luma row
    EXPECT_EQ(planes.rect_count, 1u);                     // after a seek: the whole picture
    EXPECT_EQ(planes.rects[0].width, 96);
    kivo_close(v);
}

TEST(Api, SoundNotReadIsDroppedOldestFirstAndCounted)
{
    const Clip& c = clip();
    KivoVideo* v = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
    while (kivo_next_frame(v) == KIVO_OK) {
    }
    std::vector<int16_t> rest(1 << 20);
    const int64_t kept = kivo_read_audio(v, 1, rest.data(), int64_t(rest.size()));
    const uint64_t dropped = kivo_audio_dropped(v, 1);
    EXPECT_GT(dropped, 0u);
    // Kept and dropped together are the whole track; what is kept is its end.
    const size_t total = c.wav[1].size() / 2;
    ASSERT_LE(size_t(kept) + dropped, total);
    EXPECT_EQ(std::memcmp(rest.data(), c.wav[1].data() + dropped * 2, size_t(kept) * 2), 0);
    EXPECT_EQ(kivo_read_audio(v, 2, rest.data(), 10), KIVO_ERROR_ARGUMENT);
    kivo_close(v);
}

// Missing, cut and damaged files: a status and a reason, never a crash.
TEST(Api, BrokenFilesGiveClearStatuses)
{
    const Clip& c = clip();
    KivoVideo* v = reinterpret_cast<KivoVideo*>(1);
    char error[200] = "";
    KivoOptions options{};
    options.error_text = error;
    options.error_text_size = sizeof error;
    // The system's reason, for each way a name can fail to be a file.
    const struct {
        std::string path;
        const char* reason;
    } unopenable[] = {
        {c.dir.file("missing.kiv"), "No such file or directory"},
        {c.dir.path(), "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& u : unopenable) {
        EXPECT_EQ(kivo_open_file(u.path.c_str(), &options, &v), KIVO_ERROR_IO) << u.path;
        EXPECT_EQ(v, nullptr);
        EXPECT_NE(std::strstr(error, u.reason), nullptr) << error;
    }
    EXPECT_EQ(kivo_open_file(nullptr, &options, &v), KIVO_ERROR_ARGUMENT);

    std::vector<uint8_t> damaged = c.clip.file;
    damaged[1] = 'X';
    EXPECT_EQ(kivo_open_memory(damaged.data(), damaged.size(), &options, &v), KIVO_ERROR_FORMAT);
    EXPECT_STREQ(error, "Not a Kivo file.");
    EXPECT_EQ(kivo_open_memory(damaged.data(), 10, &options, &v), KIVO_ERROR_FORMAT);

    // A damaged index: offsets out of order.
    damaged = c.clip.file;
    image_set32(damaged, 44 + 24 + 4 * 5, 0xFFFFFF00u);
    EXPECT_EQ(kivo_open_memory(damaged.data(), damaged.size(), &options, &v), KIVO_ERROR_FORMAT);

    // Cut inside frame 21: twenty frames, then "ends early", through every open.
    KivoVideo* probe = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &probe), KIVO_OK);
    kivo_close(probe);
    const uint32_t cut_at = image_get32(c.clip.file, 44 + 24 + 4 * 20) & ~1u;
    std::vector<uint8_t> cut(c.clip.file.begin(), c.clip.file.begin() + cut_at + 30);
    TempFile cut_file(cut);
    // `kivo info` counts the same complete frames and key frames.
    const ToolResult info_run = run_tool("info --json " + shell_quote(cut_file.path()));
    EXPECT_NE(info_run.out.find("\"key_frames\": 2,"), std::string::npos) << info_run.out;
    EXPECT_NE(info_run.out.find("\"complete_frames\": 20"), std::string::npos) << info_run.out;
    for (Open how : {Open::File, Open::Memory, Open::Reader}) {
        Opened o;
        open_as(how, cut, cut_file.path(), &o);
        ASSERT_EQ(o.status, KIVO_OK) << o.error;
        uint32_t frames = 0;
        int status;
        while ((status = kivo_next_frame(o.video)) == KIVO_OK) {
            EXPECT_EQ(bgra_frame(o.video), expected_frame(++frames));
        }
        EXPECT_EQ(frames, 20u);
        EXPECT_EQ(status, KIVO_ERROR_TRUNCATED);
        EXPECT_STREQ(kivo_status_text(status), "the file ends early");
        EXPECT_EQ(kivo_next_frame(o.video), KIVO_ERROR_TRUNCATED);
        // The figures count the complete frames (key frames 1 and 13).
        KivoInfo info;
        kivo_get_info(o.video, &info);
        EXPECT_EQ(info.frame_count, 20u);
        EXPECT_DOUBLE_EQ(info.duration, 20 / 30.0);
        EXPECT_EQ(info.key_frame_count, 2u);
        // A seek that fails leaves the video on its frame.
        EXPECT_EQ(kivo_seek(o.video, 30, 0), KIVO_ERROR_TRUNCATED);
        EXPECT_EQ(kivo_frame_number(o.video), 20u);
        EXPECT_EQ(bgra_frame(o.video), expected_frame(20));
        EXPECT_EQ(kivo_seek(o.video, 3, 0), KIVO_OK);
        EXPECT_EQ(bgra_frame(o.video), expected_frame(3));
        kivo_close(o.video);
    }
    kivo_close(nullptr);
}

// A reader's answer from bytes in memory: all that is asked for, up to the end.
int64_t copy_out(const std::vector<uint8_t>& bytes, uint64_t offset, void* buffer, size_t size)
{
    if (offset >= bytes.size())
        return 0;
    const size_t n = std::min<size_t>(size, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return int64_t(n);
}

// The caller's callbacks may open and close other videos and take their
// time: none runs under a library lock.
struct ReenteringReader {
    const std::vector<uint8_t>* bytes;
    const std::vector<uint8_t>* other; // opened from inside the first read
    KivoVideo* closes = nullptr;       // closed from inside the close
    int inner_status = 1;
};

int64_t reentering_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    auto* r = static_cast<ReenteringReader*>(user);
    if (r->inner_status == 1) {
        KivoVideo* inner = nullptr;
        r->inner_status = kivo_open_memory(r->other->data(), r->other->size(), nullptr, &inner);
        if (inner && kivo_next_frame(inner) != KIVO_OK)
            r->inner_status = -100;
        kivo_close(inner);
    }
    return copy_out(*r->bytes, offset, buffer, size);
}

void reentering_close(void* user)
{
    kivo_close(static_cast<ReenteringReader*>(user)->closes);
}

TEST(ApiCallbacks, ReadAndCloseMayOpenAndCloseOtherVideos)
{
    const Clip& c = clip();
    KivoVideo* other = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &other), KIVO_OK);
    ReenteringReader state{&c.clip.file, &c.clip.file, other};
    const KivoReader reader{reentering_read, nullptr, reentering_close, &state};
    KivoVideo* v = nullptr;
    ASSERT_EQ(kivo_open_reader(&reader, nullptr, &v), KIVO_OK);
    EXPECT_EQ(state.inner_status, KIVO_OK);
    ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    EXPECT_EQ(bgra_frame(v), expected_frame(1));
    kivo_close(v); // closes `other` from the reader's close
}

// A reader that holds its first read until another thread has opened,
// decoded and copied a video: the other thread must get through.
struct GateReader {
    const std::vector<uint8_t>* bytes;
    std::mutex lock;
    std::condition_variable changed;
    bool other_done = false;
    bool waited_in_vain = false;
};

int64_t gate_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    auto* r = static_cast<GateReader*>(user);
    {
        std::unique_lock<std::mutex> hold(r->lock);
        // A generous bound: only a library that blocks the other thread
        // while this read runs ever reaches it.
        if (!r->waited_in_vain &&
            !r->changed.wait_for(hold, std::chrono::seconds(60), [r] { return r->other_done; }))
            r->waited_in_vain = true;
    }
    return copy_out(*r->bytes, offset, buffer, size);
}

TEST(ApiCallbacks, ASlowReaderHoldsUpNoOtherVideo)
{
    const Clip& c = clip();
    KivoVideo* playing = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &playing), KIVO_OK);
    ASSERT_EQ(kivo_next_frame(playing), KIVO_OK);
    GateReader gate;
    gate.bytes = &c.clip.file;
    const KivoReader reader{gate_read, nullptr, nullptr, &gate};
    KivoVideo* slow = nullptr;
    int slow_status = 1;
    // The open's first read waits for the other thread's open, decode and copies.
    std::thread reading([&] { slow_status = kivo_open_reader(&reader, nullptr, &slow); });
    std::thread copying([&] {
        KivoVideo* v = nullptr;
        EXPECT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
        EXPECT_EQ(kivo_next_frame(v), KIVO_OK);
        EXPECT_EQ(bgra_frame(v), expected_frame(1));
        EXPECT_EQ(bgra_frame(playing), expected_frame(1));
        kivo_close(v);
        std::lock_guard<std::mutex> hold(gate.lock);
        gate.other_done = true;
        gate.changed.notify_all();
    });
    copying.join();
    reading.join();
    EXPECT_FALSE(gate.waited_in_vain);
    EXPECT_EQ(slow_status, KIVO_OK);
    kivo_close(slow);
    kivo_close(playing);
}

// A reader that fails (returns an error) from a chosen offset on, until
// told it has recovered.
struct FailingReader {
    const std::vector<uint8_t>* bytes;
    uint64_t fail_from;
    bool recovered = false;
};

int64_t failing_read(void* user, uint64_t offset, void* buffer, size_t size)
{
    auto* r = static_cast<FailingReader*>(user);
    if (!r->recovered && offset + size > r->fail_from)
        return -1;
    return copy_out(*r->bytes, offset, buffer, size);
}

TEST(ApiStatuses, ReaderErrorsAreIoErrorsAndTheVideoRecovers)
{
    const Clip& c = clip();
    char error[200] = "";
    KivoOptions options{};
    options.error_text = error;
    options.error_text_size = sizeof error;
    options.read_buffer_size = 1; // every packet read on its own
    FailingReader at_once{&c.clip.file, 0};
    KivoReader reader{failing_read, nullptr, nullptr, &at_once};
    KivoVideo* v = nullptr;
    EXPECT_EQ(kivo_open_reader(&reader, &options, &v), KIVO_ERROR_IO);
    EXPECT_NE(std::strstr(error, "failed at byte 0"), nullptr) << error;

    // Failing inside frame 6's packet: frames 1-5, then an I/O error, also for a seek.
    const uint32_t frame6_end = image_get32(c.clip.file, 44 + 24 + 4 * 6) & ~1u;
    FailingReader later{&c.clip.file, frame6_end - 1};
    reader.user = &later;
    ASSERT_EQ(kivo_open_reader(&reader, &options, &v), KIVO_OK) << error;
    for (uint32_t n = 1; n <= 5; n++)
        ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    EXPECT_EQ(kivo_next_frame(v), KIVO_ERROR_IO);
    EXPECT_EQ(kivo_seek(v, 9, 0), KIVO_ERROR_IO);
    EXPECT_EQ(kivo_frame_number(v), 5u);
    EXPECT_EQ(bgra_frame(v), expected_frame(5));
    later.recovered = true;
    ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    EXPECT_EQ(bgra_frame(v), expected_frame(6));
    kivo_close(v);
}

// What the calls refuse, each with its status.
TEST(ApiStatuses, ArgumentsOutsideTheRulesAreRefused)
{
    const Clip& c = clip();
    char error[200] = "";
    KivoVideo* v = nullptr;
    struct OpenCase {
        uint32_t flags;
        uint32_t track_id; // 0: none asked for
        const char* reason;
    };
    const OpenCase opens[] = {
        {0x100, 0, "Unknown option flags 0x100"},
        {0, 7, "no audio track with id 7"},
    };
    for (const OpenCase& k : opens) {
        KivoOptions options{};
        options.flags = k.flags;
        options.track_count = k.track_id ? 1 : 0;
        options.track_ids[0] = k.track_id;
        options.error_text = error;
        options.error_text_size = sizeof error;
        EXPECT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), &options, &v), KIVO_ERROR_ARGUMENT);
        EXPECT_EQ(v, nullptr);
        EXPECT_NE(std::strstr(error, k.reason), nullptr) << error;
    }
    EXPECT_LT(kivo_frame_due(nullptr), 0);

    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
    ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    std::vector<uint8_t> buffer(96 * 64 * 4 * 2);
    struct CopyCase {
        int32_t pitch;
        int format;
        int status;
    };
    const CopyCase copies[] = {
        {96 * 4, KIVO_FORMAT_BGRA, KIVO_OK},
        {96 * 4 - 1, KIVO_FORMAT_BGRA, KIVO_ERROR_ARGUMENT}, // one byte short
        {-(96 * 3 - 1), KIVO_FORMAT_RGB24, KIVO_ERROR_ARGUMENT},
        {INT32_MIN, KIVO_FORMAT_BGRA, KIVO_ERROR_ARGUMENT},
        {-96, KIVO_FORMAT_YV12, KIVO_ERROR_UNSUPPORTED},
        {96 * 4, 0, KIVO_ERROR_ARGUMENT},
    };
    for (const CopyCase& k : copies) {
        void* pixels = k.pitch < 0 ? buffer.data() + 96 * 4 * 63 : buffer.data();
        EXPECT_EQ(kivo_copy_frame(v, pixels, k.pitch, k.format, 0), k.status) << k.pitch << " " << k.format;
        // A size only for what a copy takes.
        EXPECT_EQ(kivo_frame_size(v, k.format, k.pitch) != 0, k.status == KIVO_OK) << k.pitch << " " << k.format;
    }
    // A huge count must not wrap the byte count: everything waiting comes.
    std::vector<int16_t> samples(1 << 16);
    int64_t got = kivo_read_audio(v, 0, samples.data(), INT64_MAX / 2);
    EXPECT_GT(got, 0);
    EXPECT_LE(got, int64_t(samples.size() / 2));
    kivo_close(v);
}

// The library's own sound output, where none can be had, refuses the open.
TEST(ApiStatuses, NoSoundOutputRefusesTheOwnPlayback)
{
#ifndef _WIN32
    const Clip& c = clip();
    const char* before = std::getenv("SDL_AUDIODRIVER");
    const std::string kept = before ? before : "";
    setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
    char error[200] = "";
    KivoOptions options{};
    options.flags = KIVO_OPTION_PLAY_SOUND;
    options.error_text = error;
    options.error_text_size = sizeof error;
    KivoVideo* v = nullptr;
    EXPECT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), &options, &v), KIVO_ERROR_UNSUPPORTED);
    EXPECT_EQ(v, nullptr);
    EXPECT_NE(std::strstr(error, "No sound output"), nullptr) << error;
    kivo_close(v);
    if (before)
        setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
#endif
}

// Headers that ask for the impossible are damaged files, refused with the
// reason before anything is allocated for them.
TEST(ApiLimits, ImpossibleHeadersAreFormatErrorsWithTheReason)
{
    const Clip& c = clip();
    struct Case {
        const char* what;
        uint32_t field, value;
        uint32_t field2, value2;
        uint64_t max_pixels;
        const char* reason;
    };
    const Case cases[] = {
        {"16711712 x 16", 20, 16711712, 24, 16, 0, "larger than the limit"},
        {"65536 x 65536", 20, 65536, 24, 65536, 0, "larger than the limit"},
        {"20000 x 16 with a raised limit", 20, 20000, 24, 16, 1ull << 40, "at most 16384 on a side"},
        {"above the caller's limit", 20, 1000, 24, 1000, 999999, "larger than the limit of 999999"},
        {"a track table of 200 MB", 40, 0x00FFFFFF, 40, 0x00FFFFFF, 0, "tables need"},
        {"an index of 1 GB", 16, 0x10000000, 16, 0x10000000, 0, "tables need"},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> image = c.clip.file;
        image_set32(image, k.field, k.value);
        image_set32(image, k.field2, k.value2);
        TempFile file(image);
        for (Open how : {Open::File, Open::Memory, Open::Reader}) {
            KivoOptions options{};
            options.max_pixels = k.max_pixels;
            Opened o;
            open_as(how, image, file.path(), &o, &options);
            EXPECT_EQ(o.status, KIVO_ERROR_FORMAT) << k.what << " " << int(how);
            EXPECT_NE(std::strstr(o.error, k.reason), nullptr) << k.what << ": " << o.error;
            kivo_close(o.video);
        }
    }

    // A reader that cannot say its size: the header's own size bounds the
    // index it claims.
    std::vector<uint8_t> image = c.clip.file;
    image_set32(image, 16, 0x10000000);
    MemoryReader state{&image};
    KivoReader reader{reader_read, nullptr, reader_close, &state};
    char error[200] = "";
    KivoOptions options{};
    options.error_text = error;
    options.error_text_size = sizeof error;
    KivoVideo* v = nullptr;
    EXPECT_EQ(kivo_open_reader(&reader, &options, &v), KIVO_ERROR_FORMAT);
    EXPECT_NE(std::strstr(error, "but the header gives the file"), nullptr) << error;
    kivo_close(v);
}

// A file with flipped bits decodes on, and says which frames are damaged;
// an intact one reports none.
TEST(ApiDamage, DamagedFramesAreReportedAndDecodingGoesOn)
{
    const Clip& c = clip();
    KivoVideo* v = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
    EXPECT_EQ(kivo_frame_damage(v), 0u);
    while (kivo_next_frame(v) == KIVO_OK)
        EXPECT_EQ(kivo_frame_damage(v), 0u) << "intact frame " << kivo_frame_number(v);
    kivo_close(v);

    std::vector<uint8_t> damaged = c.clip.file;
    const uint32_t first_packet = image_get32(damaged, 44 + 24) & ~1u;
    std::mt19937 rng(29);
    for (int i = 0; i < 200; i++) {
        const size_t at = first_packet + rng() % (damaged.size() - first_packet);
        damaged[at] ^= uint8_t(1u << (rng() % 8));
    }
    ASSERT_EQ(kivo_open_memory(damaged.data(), damaged.size(), nullptr, &v), KIVO_OK);
    uint32_t frames = 0, damaged_frames = 0;
    while (kivo_next_frame(v) == KIVO_OK) {
        frames++;
        damaged_frames += kivo_frame_damage(v) != 0;
    }
    EXPECT_EQ(frames, FRAMES);
    EXPECT_GT(damaged_frames, 0u);
    kivo_close(v);

    // The tool warns and exits 3, unless told to ignore damage.
    TempFile file(damaged);
    ToolResult r = run_tool("decode " + shell_quote(file.path()));
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_NE(r.err.find("damaged frame"), std::string::npos) << r.err;
    r = run_tool("decode -q --ignore-damage " + shell_quote(file.path()));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_tool("decode -q " + shell_quote(c.path));
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Copies that may convert only what changed must still give the whole
// picture whenever the buffer cannot hold the previous frame's.
TEST(ApiCopies, ChangedOnlyCopiesConvertEverythingAfterASwitchOrASeek)
{
    const Clip& c = clip();
    KivoVideo* v = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
    for (int n = 0; n < 8; n++)
        ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    kivo_close(v);
    // A clip where each frame changes only part of the picture: a copy in
    // another format in between, then a changed-only copy into a buffer that
    // holds something else entirely must still give the whole frame.
    const EncodedClip talk = encode_clip(96, 64, 8, 30, "talk");
    ASSERT_EQ(kivo_open_memory(talk.file.data(), talk.file.size(), nullptr, &v), KIVO_OK);
    for (int n = 0; n < 6; n++)
        ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    std::vector<uint8_t> rgb565(96 * 64 * 2);
    ASSERT_EQ(kivo_copy_frame(v, rgb565.data(), 96 * 2, KIVO_FORMAT_RGB565, 0), KIVO_OK);
    ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    KivoPlanes planes;
    ASSERT_EQ(kivo_get_planes(v, &planes), KIVO_OK);
    int64_t changed = 0;
    for (uint32_t i = 0; i < planes.rect_count; i++)
        changed += int64_t(planes.rects[i].width) * planes.rects[i].height;
    ASSERT_LT(changed, 96 * 64) << "the clip must change only part of frame 7";
    std::vector<uint8_t> buffer(96 * 64 * 4, 0xA5);
    ASSERT_EQ(kivo_copy_frame(v, buffer.data(), 96 * 4, KIVO_FORMAT_BGRA, KIVO_COPY_CHANGED_ONLY), KIVO_OK);
    EXPECT_EQ(buffer, bgra_frame(v)) << "changed-only BGRA after an RGB565 copy";
    kivo_close(v);

    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
    for (int n = 0; n < 8; n++)
        ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    // A seek, a step, then a changed-only copy into the buffer of frame 8.
    std::vector<uint8_t> bgra = bgra_frame(v);
    ASSERT_EQ(kivo_seek(v, 30, 0), KIVO_OK);
    ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
    ASSERT_EQ(kivo_copy_frame(v, bgra.data(), 96 * 4, KIVO_FORMAT_BGRA, KIVO_COPY_CHANGED_ONLY), KIVO_OK);
    EXPECT_EQ(bgra, expected_frame(31)) << "changed-only copy after a seek and a step";
    kivo_close(v);
}

// Sound for engines: a seek by time, the media time of the next sample, and
// the sound after a seek equal to sequential decoding.
TEST(ApiSound, SeekByTimeAndTheSoundAfterASeekFollowTheFile)
{
    const Clip& c = clip();
    KivoVideo* v = nullptr;
    ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), nullptr, &v), KIVO_OK);
    // The same rounding as `kivo decode --start`: the frame on show at that time.
    const struct {
        int64_t ms;
        uint32_t frame;
    } times[] = {{0, 1}, {33, 1}, {34, 2}, {1000, 31}, {1299, 39}, {99999, FRAMES}};
    for (const auto& t : times) {
        ASSERT_EQ(kivo_seek_time(v, t.ms, 0), KIVO_OK) << t.ms;
        EXPECT_EQ(kivo_frame_number(v), t.frame) << t.ms;
        EXPECT_EQ(bgra_frame(v), expected_frame(t.frame)) << t.ms;
    }
    EXPECT_EQ(kivo_seek_time(v, -1, 0), KIVO_ERROR_ARGUMENT);

    for (uint32_t frame : {11u, 2u, 27u}) {
        ASSERT_EQ(kivo_seek(v, frame, 0), KIVO_OK);
        for (int t = 0; t < 2; t++) {
            const uint32_t rate = t ? 11025 : 22050, channels = t ? 1 : 2;
            const int64_t start = int64_t(frame - 1) * rate / 30;
            EXPECT_EQ(kivo_audio_position(v, t), start) << frame;
            std::vector<int16_t> got(2000 * channels);
            ASSERT_EQ(kivo_read_audio(v, t, got.data(), 2000), 2000) << frame;
            EXPECT_EQ(kivo_audio_position(v, t), start + 2000);
            const size_t at = size_t(start) * channels * 2;
            ASSERT_LE(at + got.size() * 2, c.wav[t].size());
            EXPECT_EQ(std::memcmp(got.data(), c.wav[t].data() + at, got.size() * 2), 0)
                << "track " << t << " after a seek to " << frame;
        }
    }
    EXPECT_LT(kivo_audio_position(v, 2), 0);
    kivo_close(v);
}

// A caller that reads sound every ten frames keeps all of it with a buffer
// of its own choosing.
TEST(ApiSound, ACallerChosenBufferKeepsSoundReadInLongGaps)
{
    const Clip& c = clip();
    for (uint32_t buffer_ms : {0u, 1500u}) {
        KivoOptions options{};
        options.audio_buffer_ms = buffer_ms;
        KivoVideo* v = nullptr;
        ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), &options, &v), KIVO_OK);
        std::vector<int16_t> sound, block(1 << 16);
        uint32_t n = 0;
        while (kivo_next_frame(v) == KIVO_OK) {
            if (++n % 10)
                continue;
            const int64_t got = kivo_read_audio(v, 1, block.data(), int64_t(block.size()));
            sound.insert(sound.end(), block.begin(), block.begin() + got);
        }
        if (buffer_ms == 0) {
            EXPECT_GT(kivo_audio_dropped(v, 1), 0u);
        } else {
            EXPECT_EQ(kivo_audio_dropped(v, 1), 0u);
            ASSERT_GT(sound.size(), 0u);
            EXPECT_EQ(std::memcmp(sound.data(), c.wav[1].data(), sound.size() * 2), 0);
        }
        kivo_close(v);
    }
}

// Which tracks an open takes, and who takes their sound.
TEST(Api, TrackChoicesAndPlaybackThroughTheLibrarysOwnOutput)
{
#ifndef _WIN32
    // The library's own output needs a device: on a machine without a sound
    // card that is SDL's dummy one (a device the caller chose is kept).
    setenv("SDL_AUDIODRIVER", "dummy", 0);
#endif
    const Clip& c = clip();
    struct Case {
        uint32_t flags;
        uint32_t ids;   // 0: all, else one id
        uint32_t open[2];
    };
    const Case cases[] = {
        {0, 0, {1, 1}},
        {0, 2, {0, 1}},
        {KIVO_OPTION_NO_AUDIO, 0, {0, 0}},
        {KIVO_OPTION_PLAY_SOUND, 1, {1, 0}},
    };
    for (const Case& k : cases) {
        KivoOptions options{};
        options.flags = k.flags;
        options.track_count = k.ids ? 1 : 0;
        options.track_ids[0] = k.ids;
        KivoVideo* v = nullptr;
        ASSERT_EQ(kivo_open_memory(c.clip.file.data(), c.clip.file.size(), &options, &v), KIVO_OK);
        KivoInfo info;
        kivo_get_info(v, &info);
        EXPECT_EQ(info.tracks[0].open, k.open[0]) << k.flags << " " << k.ids;
        EXPECT_EQ(info.tracks[1].open, k.open[1]) << k.flags << " " << k.ids;
        for (int n = 0; n < 5; n++) {
            // The library's own clock lets every frame come due in time.
            for (int polls = 0; polls < 1000 && !kivo_frame_due(v); polls++)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(kivo_next_frame(v), KIVO_OK);
        }
        int16_t samples[64];
        const int64_t got = kivo_read_audio(v, 0, samples, 32);
        if (k.flags & KIVO_OPTION_PLAY_SOUND)
            EXPECT_EQ(got, KIVO_ERROR_STATE); // the device takes the sound
        else if (k.open[0] || k.open[1])
            EXPECT_EQ(got, 32);
        else
            EXPECT_EQ(got, KIVO_ERROR_ARGUMENT);
        kivo_close(v);
    }
}

TEST(Api, VersionAndStatusTexts)
{
    // The library built from this tree is the header's version.
    const std::string header_version = std::to_string(KIVO_VERSION_MAJOR) + "." + std::to_string(KIVO_VERSION_MINOR) +
                                       "." + std::to_string(KIVO_VERSION_PATCH);
    EXPECT_EQ(kivo_version(), header_version);
    EXPECT_STREQ(kivo_status_text(KIVO_END), "end of video");
    EXPECT_STREQ(kivo_status_text(12345), "unknown status");
}

} // namespace

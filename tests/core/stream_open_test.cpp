/*
 * Tests stream_open against generated fixture files. It checks the geometry and timing derived
 * from the header, how caller and file scaling modes merge and how file revisions set flags. It
 * also checks plane sharing for key-only files, the choice between a ring and a preload, loading
 * the first packet, and opening from a positioned handle or from memory. The remaining cases cover
 * one-shot overrides, track selection, the error text for malformed headers, and the peak-second
 * and peak-window helpers. Overrides set through stream_overrides are read by the next
 * stream_open, then reset, so each test sets them just before opening.
 */
#include "base/flags.h"
#include "core/stream.h"
#include "fixtures.h"
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Opens a fixture from a temporary file; the stream owns nothing of the test's.
struct Opened {
    // file is declared before stream, so the temporary file exists before stream_open reads its
    // path.
    explicit Opened(const std::vector<uint8_t>& image, uint32_t flags = OPEN_NO_THREAD)
        : file(image), stream(stream_open(file.path().c_str(), flags))
    {
    }
    ~Opened() { stream_close(stream); }
    TempFile file;
    VideoStream* stream;
};

// Byte offsets of header fields, used below to corrupt images.
constexpr uint32_t HEADER_FRAME_COUNT = 8, HEADER_INDEX_COUNT = 16, HEADER_RATE_NUM = 28, HEADER_RATE_DEN = 32;

} // namespace

TEST(StreamOpen, Geometry)
{
    struct Case {
        uint32_t width, height, rate_num, rate_den;
        uint32_t pitch, luma_height, blocks_across, block_count, window, late_limit;
    };
    // 321 pixels rounds to a pitch of 336 and 21 blocks, which makes 21 * 15 = 315 blocks. 67
    // lines round to 80, and 8 * 5 = 40 blocks. The window is 30 frames at 30000/1001 and 1 at
    // 1/2. The late limit is 2000 * den / num truncated: 66, 200, 4000.
    const Case cases[] = {
        {320, 240, 30, 1, 320, 240, 20, 300, 30, 66},
        {321, 240, 30, 1, 336, 240, 21, 315, 30, 66},
        {121, 67, 30000, 1001, 128, 80, 8, 40, 30, 66},
        {224, 252, 10, 1, 224, 256, 14, 224, 10, 200},
        {16, 16, 1, 2, 16, 16, 1, 1, 1, 4000},
    };
    for (const Case& c : cases) {
        FixtureOptions fixture;
        fixture.width = c.width;
        fixture.height = c.height;
        fixture.rate_num = c.rate_num;
        fixture.rate_den = c.rate_den;
        Opened o(make_fixture(fixture));
        ASSERT_NE(o.stream, nullptr) << stream_error_text();
        VideoStream* s = o.stream;
        EXPECT_EQ(s->luma_pitch, c.pitch) << c.width;
        EXPECT_EQ(s->luma_height, c.luma_height) << c.height;
        EXPECT_EQ(s->chroma_pitch, c.pitch / 2);
        EXPECT_EQ(s->chroma_height, c.luma_height / 2);
        EXPECT_EQ(s->blocks_across, c.blocks_across);
        EXPECT_EQ(s->block_count, c.block_count);
        EXPECT_EQ(s->window_frames, c.window);
        // At a window of 30 this is 29 * 4 = 116.
        EXPECT_EQ(s->window_shift_bytes, (c.window - 1) * 4);
        EXPECT_EQ(s->late_limit_ms, c.late_limit);
        EXPECT_EQ(s->current_frame, 1);
        // The map carries one byte past the last block, which starts at zero.
        EXPECT_EQ(s->dirty_map[s->block_count], 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s->planes[0]) % 32, 0u);
    }
}

TEST(StreamOpen, ScalingModeMergesCallerAndFile)
{
    struct Case {
        uint32_t file_mode, caller_mode, width, height;
    };
    // Caller mode 3 doubles the width, 1 the height, 4 and 5 both; 6 keeps the file's size.
    const Case cases[] = {
        {0, 0, 320, 240}, {0, 3, 640, 240}, {0, 1, 320, 480}, {0, 4, 640, 480},
        {0, 5, 640, 480}, {0, 6, 320, 240}, {1, 0, 320, 480}, {1, 7, 320, 240}, {1, 3, 640, 240},
    };
    for (const Case& c : cases) {
        FixtureOptions fixture;
        fixture.file_flags = c.file_mode << OPEN_SCALE_SHIFT;
        Opened o(make_fixture(fixture), OPEN_NO_THREAD | c.caller_mode << OPEN_SCALE_SHIFT);
        ASSERT_NE(o.stream, nullptr);
        EXPECT_EQ(o.stream->width, c.width) << c.file_mode << "/" << c.caller_mode;
        EXPECT_EQ(o.stream->height, c.height) << c.file_mode << "/" << c.caller_mode;
        EXPECT_EQ(o.stream->file_width, 320u);
        uint32_t kept = (o.stream->flags & OPEN_SCALE_MODE) >> OPEN_SCALE_SHIFT;
        // Caller mode 7 clears the mode, any other nonzero caller mode wins, and 0 keeps the
        // file's mode.
        EXPECT_EQ(kept, c.caller_mode == 7 ? 0 : c.caller_mode ? c.caller_mode : c.file_mode);
    }
}

TEST(StreamOpen, RevisionAndFileFlagsBecomeStreamFlags)
{
    struct Case {
        char revision;
        uint32_t expected;
    };
    // Revisions f and g set both flags, h only the old-video flag, and i neither.
    for (Case c : {Case{'f', OPEN_OLD_VIDEO | OPEN_SWAP_CHROMA}, Case{'g', OPEN_OLD_VIDEO | OPEN_SWAP_CHROMA},
                   Case{'h', OPEN_OLD_VIDEO}, Case{'i', 0}}) {
        FixtureOptions fixture;
        fixture.revision = c.revision;
        Opened o(make_fixture(fixture));
        ASSERT_NE(o.stream, nullptr);
        EXPECT_EQ(o.stream->flags & (OPEN_OLD_VIDEO | OPEN_SWAP_CHROMA), c.expected) << c.revision;
    }
    FixtureOptions gray;
    gray.file_flags = FILE_GRAY;
    Opened g(make_fixture(gray), OPEN_NO_THREAD | OPEN_ALPHA);
    ASSERT_NE(g.stream, nullptr);
    EXPECT_TRUE(g.stream->flags & OPEN_GRAY);
    // A gray file asked for alpha opens as gray, with the alpha flag dropped and no alpha planes.
    EXPECT_FALSE(g.stream->flags & OPEN_ALPHA); // the file has no alpha plane
    EXPECT_EQ(g.stream->alpha_planes[0], nullptr);
}

TEST(StreamOpen, AllKeyFilesShareOnePlaneSet)
{
    FixtureOptions fixture;
    fixture.file_flags = FILE_ALPHA;
    fixture.all_key = true;
    Opened key(make_fixture(fixture), OPEN_NO_THREAD | OPEN_ALPHA);
    ASSERT_NE(key.stream, nullptr);
    EXPECT_EQ(key.stream->planes[0], key.stream->planes[1]);
    EXPECT_NE(key.stream->alpha_planes[0], nullptr);
    EXPECT_EQ(key.stream->alpha_planes[0], key.stream->alpha_planes[1]);

    fixture.all_key = false;
    Opened inter(make_fixture(fixture), OPEN_NO_THREAD | OPEN_ALPHA);
    ASSERT_NE(inter.stream, nullptr);
    EXPECT_NE(inter.stream->planes[0], inter.stream->planes[1]);
    EXPECT_NE(inter.stream->alpha_planes[0], inter.stream->alpha_planes[1]);
    // Separate plane sets cost more memory than the shared one.
    EXPECT_GT(inter.stream->total_memory, key.stream->total_memory);
}

TEST(StreamOpen, RingOrPreloadByTheNinetyPercentRule)
{
    FixtureOptions fixture;
    fixture.frames = 40;
    fixture.video_bytes = 4000; // about 160 KB: one second is 120 KB, so the ring of 128 KB is below 90 %
    std::vector<uint8_t> image = make_fixture(fixture);
    {
        Opened o(image);
        ASSERT_NE(o.stream, nullptr);
        EXPECT_FALSE(o.stream->flags & OPEN_PRELOAD);
        EXPECT_EQ(o.stream->image, nullptr);
        // The ring size is a whole number of FIN_CHUNK units and holds at least the busiest
        // second.
        EXPECT_EQ(o.stream->ring_request % FIN_CHUNK, 0u);
        EXPECT_GE(o.stream->ring_request, o.stream->peak_second_bytes);
        EXPECT_EQ(o.stream->input.buffered, o.stream->input.buffer_size); // filled at open
    }
    // A buffer as large as the whole image makes the open preload the file.
    stream_overrides()->io_buffer_size = static_cast<int32_t>(image.size());
    {
        Opened o(image, OPEN_NO_THREAD | OPEN_IO_SIZE);
        ASSERT_NE(o.stream, nullptr);
        EXPECT_TRUE(o.stream->flags & OPEN_PRELOAD);
        ASSERT_NE(o.stream->image, nullptr);
        const uint32_t first = stream_frame_offset(o.stream, 0);
        // After a preload, the packet holds the first frame's bytes.
        EXPECT_EQ(std::memcmp(o.stream->packet, image.data() + first, o.stream->packet_size), 0);
    }
    EXPECT_EQ(stream_overrides()->io_buffer_size, -1); // consumed
}

TEST(StreamOpen, FirstPacketIsLoaded)
{
    FixtureOptions fixture;
    fixture.frames = 5;
    std::vector<uint8_t> image = make_fixture(fixture);
    Opened o(image);
    ASSERT_NE(o.stream, nullptr);
    const uint32_t first = stream_frame_offset(o.stream, 0);
    // A packet spans from its frame's offset to the next frame's offset.
    ASSERT_EQ(o.stream->packet_size, stream_frame_offset(o.stream, 1) - first);
    EXPECT_EQ(std::memcmp(o.stream->packet, image.data() + first, o.stream->packet_size), 0);
    // No frame has been decoded yet.
    EXPECT_EQ(o.stream->last_frame, -1);
}

TEST(StreamOpen, FromAPositionedFileAndFromMemory)
{
    std::vector<uint8_t> video = make_fixture(FixtureOptions{});
    // 777 filler bytes precede the video, so the handle open must start from the handle's current
    // position.
    std::vector<uint8_t> carrier(777 + video.size(), 0xEE);
    std::copy(video.begin(), video.end(), carrier.begin() + 777);
    TempFile file(carrier);
    PlatFile fd = plat_file_open_read(file.path().c_str());
    ASSERT_TRUE(plat_file_seek(fd, 777));
    VideoStream* s = stream_open(&fd, OPEN_HANDLE | OPEN_NO_THREAD);
    ASSERT_NE(s, nullptr) << stream_error_text();
    EXPECT_EQ(s->frame_count, 3u);
    const uint32_t first = stream_frame_offset(s, 0);
    EXPECT_EQ(std::memcmp(s->packet, video.data() + first, s->packet_size), 0);
    stream_close(s);
    // Closing the stream leaves the caller's handle usable.
    EXPECT_GE(plat_file_tell(fd), 0); // the caller's file stays open
    plat_file_close(fd);

    MemoryImage memory{video.data(), video.size()};
    s = stream_open(&memory, OPEN_FROM_MEMORY);
    ASSERT_NE(s, nullptr) << stream_error_text();
    // From memory, image and packet point straight into the caller's buffer.
    EXPECT_EQ(s->image, video.data() + first);
    EXPECT_EQ(s->packet, video.data() + first);
    stream_close(s);
}

TEST(StreamOpen, OverridesAreUsedOnceAndTracksSelectedById)
{
    FixtureOptions fixture;
    // Three tracks with ids 5, 7 and 5.
    fixture.tracks = {{8192, 0x90000000u | 22050, 5}, {8192, 0x90000000u | 22050, 7}, {8192, 0x90000000u | 22050, 5}};
    std::vector<uint8_t> image = make_fixture(fixture);
    OpenOverrides* ov = stream_overrides();
    ov->frame_rate_num = 15;
    ov->frame_rate_den = 1;
    ov->track_count = 3;
    ov->track_ids[0] = 7;
    ov->track_ids[1] = 99; // no such track
    ov->track_ids[2] = 5;
    // Overrides are used only with OPEN_FRAME_RATE and OPEN_TRACKS.
    Opened o(image, OPEN_NO_THREAD | OPEN_FRAME_RATE | OPEN_TRACKS);
    ASSERT_NE(o.stream, nullptr);
    EXPECT_EQ(o.stream->rate_num, 15u);
    // The header rate is kept apart from the overridden one.
    EXPECT_EQ(o.stream->file_rate_num, 30u);
    EXPECT_EQ(ov->frame_rate_num, -1);
    ASSERT_EQ(o.stream->selected_count, 2u);
    // The selection follows the override list: id 7 is track 1. Id 99 is skipped, and id 5 picks
    // the first track with that id, track 0.
    EXPECT_EQ(o.stream->selected_tracks[0], 1u);
    EXPECT_EQ(o.stream->selected_tracks[1], 0u);
    // After the open, the track list reverts to a single id 0.
    EXPECT_EQ(ov->track_count, 1u); // back to the default list
    EXPECT_EQ(ov->track_ids[0], 0u);
}

TEST(StreamOpen, BadFilesAreRefusedWithTheirText)
{
    const std::vector<uint8_t> good = make_fixture(FixtureOptions{});
    // The frame index starts at byte 44, four bytes per entry.
    const size_t index_at = 44;
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        const char* text;
    };
    std::vector<Case> cases;
    auto with = [&](const char* what, auto change, const char* text) {
        std::vector<uint8_t> image = good;
        change(image);
        cases.push_back({what, image, text});
    };
    // Byte 3 holds the revision letter.
    with("revision j", [](auto& im) { im[3] = 'j'; }, "Not a Kivo file.");
    with("bad magic", [](auto& im) { im[0] = 'R'; }, "Not a Kivo file.");
    with("no frames", [](auto& im) { image_set32(im, HEADER_FRAME_COUNT, 0); },
         "The file doesn't contain any compressed frames yet.");
    with("rate numerator 0", [](auto& im) { image_set32(im, HEADER_RATE_NUM, 0); }, "Not a Kivo file.");
    with("rate denominator 0", [](auto& im) { image_set32(im, HEADER_RATE_DEN, 0); }, "Not a Kivo file.");
    with("short header", [](auto& im) { im.resize(30); }, "Not a Kivo file.");
    with("cut in the index", [](auto& im) { im.resize(50); }, "Not a Kivo file.");
    // The third index entry is set below the first.
    with("index runs backwards", [&](auto& im) { image_set32(im, index_at + 8, image_get32(im, index_at) - 2); },
         "Not a Kivo file.");
    with("index past the end", [&](auto& im) { image_set32(im, index_at + 12, 0x7FFFFFF0); }, "Not a Kivo file.");
    with("index count below frame count", [](auto& im) { image_set32(im, HEADER_INDEX_COUNT, 1); },
         "Not a Kivo file.");
    with("huge index count", [](auto& im) { image_set32(im, HEADER_INDEX_COUNT, 0xFFFFFFFF); }, "Not a Kivo file.");
    with("huge track count", [](auto& im) { image_set32(im, 40, 0x40000000); }, "Not a Kivo file.");
    // Offsets 20 and 24 hold the picture size; 65536 x 65536 passes the header checks but fails
    // allocation.
    with("huge picture", [](auto& im) { image_set32(im, 20, 0x10000); image_set32(im, 24, 0x10000); },
         "Out of memory.");
    for (const Case& c : cases) {
        TempFile file(c.image);
        EXPECT_EQ(stream_open(file.path().c_str(), OPEN_NO_THREAD), nullptr) << c.what;
        EXPECT_STREQ(stream_error_text(), c.text) << c.what;
        // The same image opened from memory must fail with the same text.
        MemoryImage memory{c.image.data(), c.image.size()};
        EXPECT_EQ(stream_open(&memory, OPEN_FROM_MEMORY), nullptr) << c.what;
        EXPECT_STREQ(stream_error_text(), c.text) << c.what;
    }
    // An unopenable path gets its own text, unlike a malformed file.
    EXPECT_EQ(stream_open("/nonexistent/file.kiv", 0), nullptr);
    EXPECT_STREQ(stream_error_text(), "Error opening file.");
}

TEST(StreamOpen, PeakSecond)
{
    // Frames of 10, 90, 100 and 10 bytes, window 2: frames 1-2 hold the most.
    const uint32_t index[] = {100 | 1, 110, 200 | 1, 300, 310};
    // Bit 0 of an index entry marks a key frame, and sizes are differences with that bit cleared:
    // 10, 90, 100, 10. The two-frame windows hold 100, 190 and 110, so the peak is 190 from frame
    // 1. The 99s show the outputs are written.
    uint32_t frame = 99, all_key = 99;
    EXPECT_EQ(stream_peak_second(index, 4, 2, &frame, &all_key), 190u);
    EXPECT_EQ(frame, 1u);
    // Entries 110 and 300 lack the key bit, so not all frames are keys.
    EXPECT_EQ(all_key, 0u);
    // Fewer frames than the window: the average scaled to the window.
    const uint32_t keys[] = {100 | 1, 150 | 1, 200};
    // Two frames of 50 bytes average 50, and 50 * 30 = 1500. Both frame entries carry the key bit.
    EXPECT_EQ(stream_peak_second(keys, 2, 30, &frame, &all_key), 1500u);
    EXPECT_EQ(frame, 0u);
    EXPECT_EQ(all_key, 1u);
}

// The true peak counts every window, the one ending with the last frame
// too, and takes a file no longer than the window as one window; the
// playback statistic above keeps its own measure.
TEST(StreamOpen, PeakWindowCountsEveryWindow)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> sizes; // frame bytes (even, as packets are)
        uint32_t window, bytes, frame;
    };
    const Case cases[] = {
        {"the last window is the fullest", {10, 10, 10, 90}, 2, 100, 2},
        {"an earlier window is the fullest", {10, 90, 80, 10}, 2, 170, 1},
        {"the first of equal windows", {50, 50, 50, 50}, 2, 100, 0},
        {"exactly one window", {10, 20, 30}, 3, 60, 0},
        {"shorter than the window: all of it", {10, 20}, 30, 30, 0},
        {"one frame", {40}, 1, 40, 0},
    };
    for (const Case& c : cases) {
        // The first entry has the key bit. Each next offset adds a size to the previous one with
        // that bit cleared, so the sizes are exactly the frame bytes.
        std::vector<uint32_t> index = {100 | 1};
        for (uint32_t size : c.sizes)
            index.push_back((index.back() & ~1u) + size);
        uint32_t frame = 99;
        // For {10, 10, 10, 90} with window 2, the windows hold 20, 20 and 100, so the answer is
        // 100 from frame 2.
        EXPECT_EQ(stream_peak_window(index.data(), static_cast<uint32_t>(c.sizes.size()), c.window, &frame), c.bytes)
            << c.what;
        EXPECT_EQ(frame, c.frame) << c.what;
    }
}

// copy_to_buffer on streams built by hand: source mapping, format dispatch,
// dirty map, late copies and bottom-up destinations.
#include "reference.h"
#include "test_stream.h"

#include "base/mem.h"
#include "base/timer.h"
#include "core/stream.h"
#include "display/copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

int copy(TestStream& t, std::vector<uint8_t>& out, long pitch, int height, uint32_t flags, int dy = 0)
{
    return copy_to_buffer(&t.s, out.data(), pitch, height, 0, dy, 0, 0, int(t.s.width), int(t.s.height), flags);
}

std::vector<uint8_t> reference(TestStream& t, long pitch, int lines, uint32_t flags)
{
    std::vector<uint8_t> out(size_t(pitch) * lines, 0);
    ref::convert(out.data(), pitch, 0, 0, t.frame, 0, 0, int(t.s.file_width), int(t.s.file_height),
                 flags | (t.s.flags & COPY_STREAM_MASK));
    return out;
}

TEST(CopyToBuffer, NothingForNullsOrEmptyRectangles)
{
    TestStream t(32, 16, 0, false);
    std::vector<uint8_t> out(32 * 16 * 4, 0x77);
    EXPECT_EQ(copy_to_buffer(nullptr, out.data(), 128, 16, 0, 0, 0, 0, 32, 16, SURFACE_32), 0);
    EXPECT_EQ(copy_to_buffer(&t.s, nullptr, 128, 16, 0, 0, 0, 0, 32, 16, SURFACE_32), 0);
    EXPECT_EQ(copy_to_buffer(&t.s, out.data(), 128, 16, 0, 0, 40, 0, 8, 16, SURFACE_32), 0);
    EXPECT_EQ(copy_to_buffer(&t.s, out.data(), 128, 16, 0, 0, 0, 0, 32, 16, 0), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x77));
    t.s.copy_skipped = 1;
    EXPECT_EQ(copy_to_buffer(&t.s, out.data(), 128, 16, 0, 0, 0, 0, 32, 16, SURFACE_32), 1);
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x77));
}

// A stream opened with a mode that doubles its height converts the whole
// decoded picture into the full display height; the stream's own bits reach
// the converters.
TEST(CopyToBuffer, ScaledModesFillTheDisplaySize)
{
    for (uint32_t mode : {1u, 2u, 4u}) {
        TestStream t(40, 24, mode, false);
        long pitch = long(t.s.width) * 4;
        std::vector<uint8_t> out(size_t(pitch) * t.s.height, 0);
        EXPECT_EQ(copy(t, out, pitch, int(t.s.height), SURFACE_32), 0);
        EXPECT_EQ(out, reference(t, pitch, int(t.s.height), SURFACE_32)) << "mode " << mode;
        EXPECT_EQ(t.s.last_copy_flags, SURFACE_32 | mode << 28);
        EXPECT_EQ(t.s.input.main_busy, 0u);
    }
}

TEST(CopyToBuffer, DirtyMapAndFullCopy)
{
    TestStream t(64, 32, 0, false);
    long pitch = 64 * 4;
    std::memset(t.map, 0, t.s.block_count);
    t.map[5] = 1; // second block row, second column
    std::vector<uint8_t> out(size_t(pitch) * 32, 0);
    copy(t, out, pitch, 32, SURFACE_32);
    std::vector<uint8_t> want = reference(t, pitch, 32, SURFACE_32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) {
            bool inside = y >= 16 && x >= 16 && x < 32;
            uint32_t got, expect = 0;
            std::memcpy(&got, &out[size_t(y * pitch + x * 4)], 4);
            if (inside)
                std::memcpy(&expect, &want[size_t(y * pitch + x * 4)], 4);
            ASSERT_EQ(got, expect) << "pixel " << x << "," << y;
        }
    std::fill(out.begin(), out.end(), 0);
    copy(t, out, pitch, 32, SURFACE_32 | COPY_FULL);
    EXPECT_EQ(out, want);
}

// 32A (and 32RA) without an alpha plane are the plain 32-bit formats; show
// alpha is dropped when there is no alpha plane.
TEST(CopyToBuffer, AlphaFormatsWithoutAlphaPlane)
{
    TestStream t(32, 16, 0, false);
    std::vector<uint8_t> a(32 * 16 * 4), b(32 * 16 * 4);
    copy(t, a, 128, 16, SURFACE_32);
    copy(t, b, 128, 16, SURFACE_32A | COPY_SHOW_ALPHA);
    EXPECT_EQ(a, b);
    copy(t, a, 128, 16, SURFACE_32R);
    copy(t, b, 128, 16, SURFACE_32RA);
    EXPECT_EQ(a, b);

    TestStream ta(32, 16, 0, true);
    copy(ta, a, 128, 16, SURFACE_32A);
    EXPECT_EQ(a, reference(ta, 128, 16, SURFACE_32A));
    EXPECT_EQ(a[3], ta.frame.alpha[0]);
}

TEST(CopyToBuffer, NegativePitchFillsFromTheBottom)
{
    TestStream t(16, 16, 0, false);
    const int lines = 40;
    std::vector<uint8_t> out(size_t(64) * lines, 0);
    copy_to_buffer(&t.s, out.data(), -64, lines, 0, 10, 0, 0, 16, 16, SURFACE_32);
    std::vector<uint8_t> want = reference(t, 64, 16, SURFACE_32);
    // The first converted row lies 10 rows above the bottom row, and the
    // picture goes on upward.
    for (int r = 0; r < 16; r++)
        EXPECT_EQ(0, std::memcmp(&out[size_t(lines - 1 - 10 - r) * 64], &want[size_t(r) * 64], 64)) << "row " << r;
    EXPECT_EQ(out[size_t(lines - 1) * 64], 0);
}

TEST(CopyToBuffer, LateCopiesSkipAtMostThreeInARow)
{
    TestStream t(32, 16, 0, false);
    t.make_late();
    std::vector<uint8_t> out(32 * 16 * 4, 0);
    int results[4];
    for (int frame = 0; frame < 4; frame++) {
        t.s.copy_skipped = 0; // the frame step clears it for each new frame
        std::fill(out.begin(), out.end(), 0);
        results[frame] = copy(t, out, 128, 16, SURFACE_32);
        bool converted = out != std::vector<uint8_t>(out.size(), 0);
        EXPECT_EQ(converted, frame == 3) << "frame " << frame;
    }
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(results[3], 0);
    EXPECT_EQ(t.s.skipped_blits, 3u);
    EXPECT_EQ(t.s.keep_dirty, 1u); // the skipped frames' blocks are converted later
    EXPECT_EQ(t.s.input.main_busy, 0u);

    // A second call for a skipped frame only reports it.
    t.s.copy_skipped = 0;
    EXPECT_EQ(copy(t, out, 128, 16, SURFACE_32), 1);
    EXPECT_EQ(copy(t, out, 128, 16, SURFACE_32), 1);
    EXPECT_EQ(t.s.skipped_blits, 4u);

    // Never skipped with COPY_NO_SKIP (caller's or stream's), but reported late.
    for (uint32_t where : {0u, 1u}) {
        TestStream n(32, 16, 0, false);
        n.make_late();
        if (where)
            n.s.flags |= COPY_NO_SKIP;
        std::fill(out.begin(), out.end(), 0);
        EXPECT_EQ(copy(n, out, 128, 16, SURFACE_32 | (where ? 0 : COPY_NO_SKIP)), 1);
        EXPECT_NE(out, std::vector<uint8_t>(out.size(), 0));
        EXPECT_EQ(n.s.skipped_blits, 0u);
    }

    // Paused or silent streams, and streams without a frame rate, are never
    // late: every copy converts.
    for (const char* which : {"paused", "silent", "rate 0"}) {
        TestStream p(32, 16, 0, false);
        p.make_late();
        if (which[0] == 'p')
            p.s.paused = 1;
        else if (which[0] == 's')
            p.s.open_track_count = 0;
        else
            p.s.rate_num = 0;
        for (int frame = 0; frame < 3; frame++) {
            p.s.copy_skipped = 0;
            std::fill(out.begin(), out.end(), 0);
            EXPECT_EQ(copy(p, out, 128, 16, SURFACE_32), 0) << which;
            EXPECT_NE(out, std::vector<uint8_t>(out.size(), 0)) << which;
        }
        EXPECT_EQ(p.s.skipped_blits, 0u) << which;
    }
}

TEST(CopyToBuffer, Yv12TakesTheWholeRectangle)
{
    TestStream t(32, 16, 0, false);
    std::memset(t.map, 0, t.s.block_count); // ignored by the plane copier
    std::vector<uint8_t> out(32 * 16 * 3 / 2, 0);
    EXPECT_EQ(copy(t, out, 32, 16, SURFACE_YV12), 0);
    EXPECT_EQ(0, std::memcmp(out.data(), t.frame.y(), 32));
    EXPECT_EQ(0, std::memcmp(out.data() + 32 * 16, t.frame.c1(), 16));      // V from the first plane
    EXPECT_EQ(0, std::memcmp(out.data() + 32 * 16 + 128, t.frame.c2(), 16)); // then U

    // Bottom-up rows leave the chroma planes without a place: the copy is
    // refused with a result of its own and writes nothing.
    const std::vector<uint8_t> untouched(out.size(), 0x5a);
    std::vector<uint8_t> bottom_up = untouched;
    EXPECT_EQ(copy(t, bottom_up, -32, 16, SURFACE_YV12), COPY_REFUSED);
    EXPECT_EQ(bottom_up, untouched);
    EXPECT_EQ(t.s.input.main_busy, 0u);
}

} // namespace

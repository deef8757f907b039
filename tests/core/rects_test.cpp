/*
 * Tests how stream_get_rects turns a stream's per-block dirty map into blit rectangles.
 * RectFixture opens the default fixture without the input thread and clears the map. Each test
 * then marks 16x16 blocks and reads back the rectangles. The cases cover an empty map, one block,
 * width doubling by the copy mode, a scaled presentation merged to one full rectangle, the cap of
 * eight rectangles, clipping to the display size and a skipped copy.
 */
#include "core/stream.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 320x240 stream (20 x 15 blocks) whose dirty map the test sets by hand.
struct RectFixture {
    explicit RectFixture(uint32_t flags = OPEN_NO_THREAD) : file(make_fixture(FixtureOptions{}))
    {
        s = stream_open(file.path().c_str(), flags);
        EXPECT_NE(s, nullptr);
        // Clears every block, so only the blocks a test marks count.
        std::memset(s->dirty_map, 0, s->block_count);
    }
    ~RectFixture() { stream_close(s); }
    // The map is row-major, one byte per block: block (3, 2) on a 20-block row is byte 2 * 20 + 3
    // = 43.
    void mark(uint32_t bx, uint32_t by) { s->dirty_map[by * s->blocks_across + bx] = 1; }
    std::vector<Rect> rects(uint32_t blit_flags = 0)
    {
        // Every query starts from rect_count -1, as the clipping test below also does by hand.
        s->rect_count = -1;
        int32_t n = stream_get_rects(s, blit_flags);
        // The return value is the number of valid entries in the stream's rectangle array, which
        // are copied out here.
        return std::vector<Rect>(s->rects, s->rects + n);
    }
    TempFile file;
    VideoStream* s;
};

bool same(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

TEST(DirtyRects, NothingChangedGivesNoRectangle)
{
    RectFixture f;
    EXPECT_TRUE(f.rects().empty());
}

TEST(DirtyRects, OneBlockIsOneBlockWideOrDoubledByTheCopyMode)
{
    RectFixture f;
    f.mark(3, 2);
    std::vector<Rect> r = f.rects();
    ASSERT_EQ(r.size(), 1u);
    // Block (3, 2) starts at pixel (3 * 16, 2 * 16) = (48, 32).
    EXPECT_TRUE(same(r[0], Rect{48, 32, 16, 16}));
    f.s->last_copy_flags = 3u << 28; // width doubled
    r = f.rects();
    ASSERT_EQ(r.size(), 1u);
    // x and width both double (48 to 96, 16 to 32), while y and height stay.
    EXPECT_TRUE(same(r[0], Rect{96, 32, 32, 16}));
}

TEST(DirtyRects, OppositeCornersStaySmallUnlessThePresentationIsScaled)
{
    RectFixture f;
    f.mark(0, 0);
    f.mark(19, 14);
    std::vector<Rect> r = f.rects();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(same(r[0], Rect{0, 0, 16, 16}));
    // Block (19, 14) is the bottom-right corner: (19 * 16, 14 * 16) = (304, 224).
    EXPECT_TRUE(same(r[1], Rect{304, 224, 16, 16}));
    r = f.rects(BLIT_SCALED);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(same(r[0], Rect{0, 0, 320, 240}));
    EXPECT_TRUE(f.rects(BLIT_NO_BLIT).empty());
}

TEST(DirtyRects, ScatteredBlocksStopAtEightRectanglesCoveringAll)
{
    RectFixture f;
    // Marks rows 0, 2, ..., 14 and columns 0, 3, ..., 18: 8 x 7 = 56 scattered blocks.
    for (uint32_t by = 0; by < 15; by += 2)
        for (uint32_t bx = 0; bx < 20; bx += 3)
            f.mark(bx, by);
    std::vector<Rect> r = f.rects();
    ASSERT_EQ(r.size(), 8u);
    for (size_t i = 1; i < r.size(); i++) // ordered by row, then column
        EXPECT_LE(int64_t{r[i - 1].y} * 65536 + r[i - 1].x, int64_t{r[i].y} * 65536 + r[i].x);
    for (uint32_t by = 0; by < 15; by++)
        for (uint32_t bx = 0; bx < 20; bx++) {
            if (!f.s->dirty_map[by * 20 + bx])
                continue;
            bool covered = false;
            for (const Rect& q : r)
                covered |= int32_t(bx * 16) >= q.x && int32_t(bx * 16) < q.x + q.width && int32_t(by * 16) >= q.y &&
                           int32_t(by * 16) < q.y + q.height;
            EXPECT_TRUE(covered) << bx << "," << by;
        }
}

TEST(DirtyRects, RectanglesAreClippedToTheDisplaySize)
{
    FixtureOptions fixture;
    fixture.width = 100;
    fixture.height = 50; // decoded area 112 x 64
    TempFile file(make_fixture(fixture));
    VideoStream* s = stream_open(file.path().c_str(), OPEN_NO_THREAD);
    ASSERT_NE(s, nullptr);
    std::memset(s->dirty_map, 1, s->block_count);
    s->rect_count = -1;
    ASSERT_EQ(stream_get_rects(s, BLIT_SCALED), 1);
    // With every block dirty, the scaled rectangle is cut to 100 x 50 rather than the 112 x 64
    // decoded area.
    EXPECT_TRUE(same(s->rects[0], Rect{0, 0, 100, 50}));
    stream_close(s);
}

TEST(DirtyRects, ASkippedCopyIsNotBlittedUnlessSkippingIsOff)
{
    RectFixture f;
    f.mark(1, 1);
    f.s->copy_skipped = 1;
    EXPECT_TRUE(f.rects().empty());
    // OPEN_NO_SKIP passed in the blit flags gives the skipped block back.
    EXPECT_EQ(f.rects(OPEN_NO_SKIP).size(), 1u);
    // The same flag given at open has the same effect.
    RectFixture no_skip(OPEN_NO_THREAD | OPEN_NO_SKIP);
    no_skip.mark(1, 1);
    no_skip.s->copy_skipped = 1;
    EXPECT_EQ(no_skip.rects().size(), 1u);
}

/*
 * Tests frame stepping, which always runs as stream_do_frame, then stream_next_frame. expect_frame
 * compares the newest plane set with the encoder's reconstruction, row by row, over the decoded
 * area only. It covers luma and both chroma planes, each rounded up to a multiple of 8. play_once
 * checks that current_frame is the 1-based frame about to be decoded. The cases check wrapping,
 * in-place decoding of key-only files, a repeated decode of the same packet, the clock restart
 * after a long run and the read error of a file cut short.
 */
#include "base/timer.h"
#include "core/stream.h"
#include "clips.h"
#include "fake_clock.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Compares the decoded area of the newest frame with the encoder's.
void expect_frame(const VideoStream* s, const std::vector<uint8_t>& expected, uint32_t n)
{
    const uint8_t* got = s->planes[s->current_buffer];
    // Rounds up to a multiple of 8, e.g. a width of 321 gives 328.
    const uint32_t w8 = (s->file_width + 7) & ~7u, h8 = (s->file_height + 7) & ~7u;
    for (uint32_t y = 0; y < h8; y++)
        ASSERT_EQ(std::memcmp(got + y * s->luma_pitch, expected.data() + y * s->luma_pitch, w8), 0)
            << "frame " << n << " luma row " << y;
    // Chroma follows the luma plane in the same buffer, each chroma plane chroma_pitch *
    // chroma_height bytes.
    const size_t luma = size_t{s->luma_pitch} * s->luma_height;
    // Half the size rounded up, then to a multiple of 8: a width of 72 gives 36, then 40.
    const uint32_t cw8 = ((s->file_width + 1) / 2 + 7) & ~7u, ch8 = ((s->file_height + 1) / 2 + 7) & ~7u;
    for (uint32_t plane = 0; plane < 2; plane++)
        for (uint32_t y = 0; y < ch8; y++) {
            size_t at = luma + plane * size_t{s->chroma_pitch} * s->chroma_height + y * s->chroma_pitch;
            ASSERT_EQ(std::memcmp(got + at, expected.data() + at, cw8), 0)
                << "frame " << n << " chroma " << plane << " row " << y;
        }
}

// Decodes every frame of the clip once, in order, checking each.
void play_once(VideoStream* s, const EncodedClip& clip)
{
    for (uint32_t n = 1; n <= clip.frames.size(); n++) {
        ASSERT_EQ(s->current_frame, static_cast<int32_t>(n));
        ASSERT_EQ(stream_do_frame(s), 0);
        expect_frame(s, clip.frames[n - 1], n);
        stream_next_frame(s);
    }
}

} // namespace

TEST(FrameStep, DecodesEveryFrameAsTheEncoderReconstructedItAndWraps)
{
    const EncodedClip clip = encode_clip(72, 40, 6, 3);
    TempFile file(clip.file);
    // The same clip is played with the input thread, without it and preloaded.
    for (uint32_t flags : {0u, uint32_t{OPEN_NO_THREAD}, uint32_t{OPEN_PRELOAD}}) {
        VideoStream* s = stream_open(file.path().c_str(), flags);
        ASSERT_NE(s, nullptr) << stream_error_text();
        // A clip with inter frames needs two plane sets.
        EXPECT_NE(s->planes[0], s->planes[1]);
        play_once(s, clip);
        EXPECT_EQ(s->current_frame, 1); // wrapped
        ASSERT_EQ(stream_do_frame(s), 0);
        expect_frame(s, clip.frames[0], 1); // a key frame decodes alike after any frame
        // Six frames in the first pass plus frame 1 again makes 7.
        EXPECT_EQ(s->frames_decoded, 7u);
        stream_close(s);
    }
}

TEST(FrameStep, KeyOnlyFilesDecodeInPlace)
{
    EncodedClip clip = encode_clip(40, 24, 3, 1);
    TempFile file(clip.file);
    VideoStream* s = stream_open(file.path().c_str(), OPEN_NO_THREAD);
    ASSERT_NE(s, nullptr);
    // With only key frames, both plane-set pointers are the same buffer.
    EXPECT_EQ(s->planes[0], s->planes[1]);
    play_once(s, clip);
    stream_close(s);
}

TEST(FrameStep, ASecondDecodeOfTheSamePacketDoesNothing)
{
    EncodedClip clip = encode_clip(32, 32, 2, 2);
    TempFile file(clip.file);
    VideoStream* s = stream_open(file.path().c_str(), OPEN_NO_THREAD);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(stream_do_frame(s), 0);
    const uint32_t buffer = s->current_buffer;
    // No stream_next_frame in between, so the same packet is handed in again.
    ASSERT_EQ(stream_do_frame(s), 0);
    EXPECT_EQ(s->frames_decoded, 1u);
    EXPECT_EQ(s->current_buffer, buffer);
    EXPECT_EQ(s->last_decoded_frame, 1);
    stream_close(s);
}

TEST(FrameStep, ReturningToFrameOneAfterFiveMinutesRestartsTheClock)
{
    FakeClock clock;
    timer_ms(); // the clock reads 0 at its first use, which the stream takes as "not set"
    clock.advance(10);
    EncodedClip clip = encode_clip(32, 32, 2, 1);
    TempFile file(clip.file);
    VideoStream* s = stream_open(file.path().c_str(), OPEN_NO_THREAD);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(stream_do_frame(s), 0);
    // The clock already reads 10 here, so the start is recorded as nonzero.
    EXPECT_NE(s->clock_start, 0u);
    stream_next_frame(s);
    stream_do_frame(s);
    clock.advance(100000);
    stream_next_frame(s); // back at frame 1 after 100 s: nothing happens
    EXPECT_EQ(s->resync, 0u);
    stream_do_frame(s);
    stream_next_frame(s);
    stream_do_frame(s);
    clock.advance(250000);
    // 100000 + 250000 ms = 350 s since the clock started, more than five minutes.
    stream_next_frame(s); // 350 s after the first check
    EXPECT_EQ(s->current_frame, 1);
    EXPECT_EQ(s->resync, 1u);
    clock.advance(5);
    ASSERT_EQ(stream_do_frame(s), 0);
    EXPECT_EQ(s->resync, 0u);
    // frames_decoded counts the decode just done, so the base is the frame before it.
    EXPECT_EQ(s->clock_base_frame, s->frames_decoded - 1); // the clock started again at this frame
    stream_close(s);
}

TEST(FrameStep, AFileCutShortEndsInAReadErrorThatStaysUntilASeek)
{
    FixtureOptions fixture;
    fixture.frames = 20;
    fixture.video_bytes = 8000;
    std::vector<uint8_t> image = make_fixture(fixture);
    TempFile whole(image);
    VideoStream* probe = stream_open(whole.path().c_str(), OPEN_NO_THREAD);
    ASSERT_NE(probe, nullptr);
    // Frame offsets are 0-based, so index 14 is frame 15; 100 bytes in falls inside it.
    const uint32_t cut = stream_frame_offset(probe, 14) + 100; // inside frame 15
    stream_close(probe);
    TempFile file(std::vector<uint8_t>(image.begin(), image.begin() + cut));
    // A 16 KB ring given through OPEN_IO_SIZE keeps the file unpreloaded, so frames come through
    // the ring.
    stream_overrides()->io_buffer_size = 16384;
    VideoStream* s = stream_open(file.path().c_str(), OPEN_NO_THREAD | OPEN_IO_SIZE);
    ASSERT_NE(s, nullptr) << stream_error_text();
    ASSERT_EQ(s->image, nullptr);
    uint32_t decoded = 0;
    // The loop stops at the first nonzero return.
    for (int n = 0; n < 20 && stream_do_frame(s) == 0; n++) {
        decoded++;
        stream_next_frame(s);
    }
    // Every whole frame before the cut is delivered, from the ring too.
    EXPECT_EQ(decoded, 14u);
    EXPECT_EQ(s->read_error, 1u);
    // The error persists across stream_next_frame; only a seek clears it.
    EXPECT_EQ(stream_do_frame(s), 1);
    stream_next_frame(s);
    EXPECT_EQ(stream_do_frame(s), 1);
    stream_close(s);
}

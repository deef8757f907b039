/*
 * Exercises the file input: a ring of bytes that idle() fills one chunk at a time, and
 * read_frame(), which takes what it can from the ring and the rest straight from the file. The
 * fixture writes a fixed pseudo-random pattern to a temporary file, opens it by path and hands the
 * input its ring through set_info. Each test then checks the counters (buffered, free_space,
 * bytes_read_total, stream_pos, at_end) after a run of idle and read calls. Further tests cover
 * seeking back, a short file, simulated read speed and a handle opened elsewhere.
 */
#include "base/flags.h"
#include "base/timer.h"
#include "fake_clock.h"
#include "fixtures.h"
#include "input/file_input.h"
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> pattern_bytes(size_t n)
{
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v) {
        // A fixed-seed linear congruential step gives the same bytes on every run. Taking bits 16
        // to 23 avoids the low bits, which repeat with short periods.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

// An input on a file of `size` pattern bytes with a ring of `ring` bytes.
struct InputFixture {
    explicit InputFixture(size_t size, uint32_t ring_size = 4 * FIN_CHUNK)
        : bytes(pattern_bytes(size)), file(bytes), ring(ring_size)
    {
        // With flags 0 the second argument is a path. With OPEN_HANDLE it is a PlatFile handle, as
        // in GivenFileStartsAtItsPositionAndStaysOpen.
        EXPECT_EQ(fin_open(&input, file.path().c_str(), 0), 1);
        // The file size given here is what idle fills toward.
        // AfterAShortReadTheRingStillDeliversWhatItHolds overwrites it so that it promises more
        // than the file holds.
        input.set_info(&input, ring.data(), ring_size, static_cast<uint32_t>(size), 0);
    }
    ~InputFixture() { input.close(&input); }

    std::vector<uint8_t> read(uint32_t offset, uint32_t size)
    {
        std::vector<uint8_t> out(size);
        // read_frame returns the count it delivered. Shrinking to that count makes a short read
        // show up as a shorter vector in the comparisons.
        out.resize(input.read_frame(&input, 0, offset, out.data(), size));
        return out;
    }
    std::vector<uint8_t> expected(uint32_t offset, uint32_t size) const
    {
        return {bytes.begin() + offset, bytes.begin() + offset + size};
    }

    // bytes must be declared before file, because file is built from bytes and members are
    // initialised in declaration order.
    std::vector<uint8_t> bytes;
    TempFile file;
    std::vector<uint8_t> ring;
    FileInput input;
};

} // namespace

TEST(FileInput, BufferSizesRoundUpToChunks)
{
    InputFixture f(100);
    // Sizes round up to whole chunks: 1 byte gives one chunk, and FIN_CHUNK + 1 gives two.
    EXPECT_EQ(f.input.get_buffer_size(&f.input, 1), FIN_CHUNK);
    EXPECT_EQ(f.input.get_buffer_size(&f.input, FIN_CHUNK), FIN_CHUNK);
    EXPECT_EQ(f.input.get_buffer_size(&f.input, FIN_CHUNK + 1), 2 * FIN_CHUNK);
}

TEST(FileInput, IdleFillsChunksUntilTheRingIsFull)
{
    InputFixture f(10 * FIN_CHUNK);
    // The default ring holds four chunks of the ten-chunk file, so four idles each add a chunk and
    // the fifth finds no room.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(f.input.idle(&f.input), static_cast<int32_t>(FIN_CHUNK));
    EXPECT_EQ(f.input.idle(&f.input), 0); // full
    EXPECT_EQ(f.input.buffered, 4 * FIN_CHUNK);
    EXPECT_EQ(f.input.buffered_peak, 4 * FIN_CHUNK);
    EXPECT_EQ(f.input.buffered + f.input.free_space, f.input.buffer_size);
}

TEST(FileInput, ReadBeyondTheRingTakesTheRestFromTheFileInOrder)
{
    InputFixture f(10 * FIN_CHUNK);
    f.input.idle(&f.input);
    // One idle buffered a chunk. The read takes that chunk from the ring and the other 2 *
    // FIN_CHUNK + 5 bytes from the file, so the ring ends up empty and each byte is counted once
    // in bytes_read_total.
    EXPECT_EQ(f.read(0, 3 * FIN_CHUNK + 5), f.expected(0, 3 * FIN_CHUNK + 5));
    EXPECT_EQ(f.input.buffered, 0u);
    EXPECT_EQ(f.input.bytes_read_total, 3 * FIN_CHUNK + 5u);
    // Continuing where the last read ended.
    EXPECT_EQ(f.read(FIN_CURRENT, 100), f.expected(3 * FIN_CHUNK + 5, 100));
}

TEST(FileInput, ReadsWrapAroundTheRing)
{
    InputFixture f(20 * FIN_CHUNK, 2 * FIN_CHUNK);
    uint32_t pos = 0;
    // The ring holds two chunks, and no read size here is a multiple of a chunk, so the read
    // position drifts across the ring's end and reads must wrap around it.
    for (int round = 0; round < 12; round++) {
        while (f.input.idle(&f.input) > 0) {
        }
        uint32_t size = 10000 + round * 997;
        ASSERT_EQ(f.read(pos, size), f.expected(pos, size)) << round;
        pos += size;
    }
}

TEST(FileInput, SkipInsideTheRingReadsNothingNew)
{
    InputFixture f(10 * FIN_CHUNK);
    f.input.idle(&f.input);
    f.input.idle(&f.input);
    EXPECT_EQ(f.read(0, 1000), f.expected(0, 1000));
    const uint64_t before = f.input.bytes_read_total;
    // Offset 20000 lies inside the two buffered chunks, so the read skips forward in the ring. The
    // ring loses 21000 bytes and nothing new is read from the file.
    EXPECT_EQ(f.read(20000, 1000), f.expected(20000, 1000));
    EXPECT_EQ(f.input.bytes_read_total, before);
    EXPECT_EQ(f.input.buffered, 2 * FIN_CHUNK - 21000);
}

TEST(FileInput, BackwardOrOutOfRingOffsetsDiscardTheRing)
{
    InputFixture f(10 * FIN_CHUNK);
    f.input.idle(&f.input);
    EXPECT_EQ(f.read(5000, 100), f.expected(5000, 100));
    // Going backwards empties the ring, and so does jumping past what it holds, below. stream_pos
    // then sits just after the direct read.
    EXPECT_EQ(f.read(10, 100), f.expected(10, 100)); // backwards
    EXPECT_EQ(f.input.buffered, 0u);
    f.input.idle(&f.input);
    EXPECT_EQ(f.read(8 * FIN_CHUNK, 100), f.expected(8 * FIN_CHUNK, 100)); // beyond the ring
    EXPECT_EQ(f.input.buffered, 0u);
    EXPECT_EQ(f.input.stream_pos, 8 * FIN_CHUNK + 100);
}

TEST(FileInput, LastPartialChunkIsLeftForTheDirectRead)
{
    InputFixture f(FIN_CHUNK + 500);
    // With one chunk and 500 bytes, idle fills only the whole chunk. The 500-byte tail is left for
    // read_frame, and wanted stops at what is buffered.
    EXPECT_EQ(f.input.idle(&f.input), static_cast<int32_t>(FIN_CHUNK));
    EXPECT_EQ(f.input.idle(&f.input), 0);
    EXPECT_EQ(f.input.wanted, f.input.buffered);
    EXPECT_EQ(f.read(0, FIN_CHUNK + 500), f.expected(0, FIN_CHUNK + 500));
    EXPECT_EQ(f.input.at_end, 0u);
}

TEST(FileInput, ShortReadEndsLaterReadsUntilASeekBack)
{
    InputFixture f(1000);
    std::vector<uint8_t> out(2000);
    // Asking 2000 bytes of a 1000-byte file returns 1000 and sets at_end. Reads at FIN_CURRENT and
    // idle then do nothing until a read names an offset inside the file.
    EXPECT_EQ(f.input.read_frame(&f.input, 0, 0, out.data(), 2000), 1000u);
    EXPECT_EQ(f.input.at_end, 1u);
    EXPECT_EQ(f.input.read_frame(&f.input, 0, FIN_CURRENT, out.data(), 10), 0u);
    EXPECT_EQ(f.input.idle(&f.input), 0);
    // A seek back into the file reads its whole part again.
    EXPECT_EQ(f.read(10, 100), f.expected(10, 100));
    EXPECT_EQ(f.input.at_end, 0u);
}

TEST(FileInput, AfterAShortReadTheRingStillDeliversWhatItHolds)
{
    InputFixture f(FIN_CHUNK + 500);
    EXPECT_EQ(f.input.idle(&f.input), static_cast<int32_t>(FIN_CHUNK));
    // The direct read past the end comes back short while the ring is full.
    f.input.file_size = FIN_CHUNK * 4; // a header that promises more than the file has
    // The file gives only its last 500 bytes against the inflated size, so at_end is set, yet the
    // chunk already in the ring still comes back with the tail.
    EXPECT_EQ(f.input.idle(&f.input), 500);
    EXPECT_EQ(f.input.at_end, 1u);
    EXPECT_EQ(f.read(0, FIN_CHUNK + 500), f.expected(0, FIN_CHUNK + 500));
}

TEST(FileInput, SimulatedSpeedHoldsReadsBack)
{
    FakeClock clock;
    InputFixture f(4 * FIN_CHUNK);
    // At FIN_CHUNK bytes per second, one idle chunk must take at least 1000 ms on timer_ms. The
    // whole of it counts as idle read time.
    f.input.sim_rate = FIN_CHUNK; // one chunk per second
    const uint32_t start = timer_ms();
    EXPECT_EQ(f.input.idle(&f.input), static_cast<int32_t>(FIN_CHUNK));
    EXPECT_GE(timer_ms() - start, 1000u);
    EXPECT_GE(f.input.read_time_ms, 1000u);
    EXPECT_EQ(f.input.idle_read_time_ms, f.input.read_time_ms);
    // With main_busy set, the next idle read is counted as background read time instead.
    f.input.main_busy = 1;
    f.input.idle(&f.input);
    EXPECT_GE(f.input.background_read_time_ms, 1000u);
}

TEST(FileInput, GivenFileStartsAtItsPositionAndStaysOpen)
{
    std::vector<uint8_t> bytes = pattern_bytes(5000);
    TempFile file(bytes);
    PlatFile fd = plat_file_open_read(file.path().c_str());
    ASSERT_NE(fd, PLAT_NO_FILE);
    ASSERT_EQ(plat_file_seek(fd, 1000), 1);
    FileInput input;
    // The input starts reading at the handle's current position, 1000, and close leaves the handle
    // open for its owner.
    ASSERT_EQ(fin_open(&input, &fd, OPEN_HANDLE), 1);
    EXPECT_EQ(input.handle_given, 1u);
    uint8_t head[16];
    EXPECT_EQ(input.read_header(&input, 0, head, 16), 16u);
    EXPECT_EQ(std::memcmp(head, bytes.data() + 1000, 16), 0);
    input.close(&input);
    uint8_t more[4];
    EXPECT_EQ(plat_file_read(fd, more, 4), 4); // still open
    plat_file_close(fd);
}

TEST(FileInput, MissingFileFailsToOpen)
{
    FileInput input;
    EXPECT_EQ(fin_open(&input, "/nonexistent/kivo/file.kiv", 0), 0);
}

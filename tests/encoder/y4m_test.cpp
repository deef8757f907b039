/*
 * Checks the YUV4MPEG2 writer and reader against each other, then the reader alone on mono and
 * broken streams. Every stream is a tmpfile, so the reader sees a real stdio stream. Frame reads
 * return 1 for a frame, 0 at a clean end and -1 on error, and every error must fit in one line of
 * r.error.
 */
#include "encoder/y4m.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A stdio stream over bytes (tmpfile: no names, removed at close).
std::FILE* stream_of(const std::string& bytes)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Without the rewind the reader would start at the end of what was just written and find no
    // header.
    std::rewind(f);
    return f;
}

TEST(Y4m, WriterOutputReadsBackWithRateAndPlanes)
{
    std::FILE* f = std::tmpfile();
    // A 3x3 luma plane takes 2x2 chroma planes, (3 + 1) / 2 = 2, which matches the chroma pitch of
    // 2 passed to y4m_write_frame.
    const uint8_t y[3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, cb[4] = {10, 11, 12, 13}, cr[4] = {20, 21, 22, 23};
    ASSERT_TRUE(y4m_write_header(f, 3, 3, 30000, 1001));
    ASSERT_TRUE(y4m_write_frame(f, 3, 3, y, 3, cb, cr, 2));
    // Cb and Cr are swapped in the second frame, so the check on its cb plane below tells the two
    // frames apart.
    ASSERT_TRUE(y4m_write_frame(f, 3, 3, y, 3, cr, cb, 2));
    std::rewind(f);
    Y4mReader r;
    ASSERT_TRUE(y4m_read_header(&r, f)) << r.error;
    EXPECT_EQ(r.width, 3u);
    EXPECT_EQ(r.height, 3u);
    EXPECT_EQ(r.rate_num, 30000u);
    EXPECT_EQ(r.rate_den, 1001u);
    Y4mFrame fr;
    ASSERT_EQ(y4m_read_frame(&r, &fr), 1);
    EXPECT_EQ(fr.y, std::vector<uint8_t>(y, y + 9));
    EXPECT_EQ(fr.cb, std::vector<uint8_t>(cb, cb + 4));
    ASSERT_EQ(y4m_read_frame(&r, &fr), 1);
    EXPECT_EQ(fr.cb, std::vector<uint8_t>(cr, cr + 4));
    EXPECT_EQ(y4m_read_frame(&r, &fr), 0);
    std::fclose(f);
}

TEST(Y4m, MonoFramesHaveOnlyLuma)
{
    std::FILE* f = stream_of("YUV4MPEG2 W2 H2 Cmono\nFRAME\nabcd");
    Y4mReader r;
    ASSERT_TRUE(y4m_read_header(&r, f));
    EXPECT_TRUE(r.mono);
    // The header has no F tag, so rate_num stays 0.
    EXPECT_EQ(r.rate_num, 0u);
    Y4mFrame fr;
    ASSERT_EQ(y4m_read_frame(&r, &fr), 1);
    EXPECT_EQ(fr.y.size(), 4u);
    EXPECT_TRUE(fr.cb.empty());
    std::fclose(f);
}

TEST(Y4m, BadStreamsGiveOneLineErrors)
{
    const struct {
        const char* bytes;
        const char* error_part;
        bool header_ok;
    } cases[] = {
        {"", "not a YUV4MPEG2", false},
        {"YUV4MPEG2 W4 H4 C422\n", "C422", false},
        {"YUV4MPEG2 W4 H4 C444p10\n", "C444p10", false},
        {"YUV4MPEG2 W0 H4\n", "out of range", false},
        {"YUV4MPEG2 W4 H99999\n", "out of range", false},
        {"YUV4MPEG2 W4 H4 F0:1\n", "zero", false},
        {"YUV4MPEG2 W4 H4 F25\n", "frame rate", false},
        {"YUV4MPEG2 H4\n", "W or H", false},
        {"YUV4MPEG2 W99999999999 H4\n", "W or H", false},
        {"YUV4MPEG2 W4 H2 C420jpeg\nFRAME\nabcdefgh12", "truncated", true},
        {"YUV4MPEG2 W4 H2 C420\nFRAMX\nabcdefgh1234", "frame header", true},
    };
    // header_ok says whether the header should be accepted. When it is, the fault lies in the
    // first frame: at W4 H2 in 4:2:0 a frame needs 8 + 2 + 2 = 12 bytes, and the truncated case
    // has only 10.
    for (const auto& c : cases) {
        std::FILE* f = stream_of(c.bytes);
        Y4mReader r;
        const int header = y4m_read_header(&r, f);
        EXPECT_EQ(header, c.header_ok) << c.bytes;
        if (header) {
            Y4mFrame fr;
            EXPECT_EQ(y4m_read_frame(&r, &fr), -1) << c.bytes;
        }
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << c.bytes << " -> " << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        std::fclose(f);
    }
}

} // namespace

/*
 * Runs kivo encode and then decode, and checks the outputs byte for byte. It covers y4m header
 * lines and sizes for several kinds of file, standard output and looping, an alpha plane written
 * as monochrome y4m, the error for a file that is not a container, and --start with its sound.
 * header_line gives a y4m's first line without its line break, and every size check adds that one
 * byte back.
 */
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string header_line(const std::vector<uint8_t>& y4m)
{
    std::string text(y4m.begin(), y4m.end());
    return text.substr(0, text.find('\n'));
}

} // namespace

TEST(KivoDecode, WritesY4mOfThePictureSizeForEveryKindOfFile)
{
    struct Case {
        const char* encode_args;
        const char* header;
        size_t frame_bytes; // "FRAME\n" + planes
    };
    // Odd sizes round the chroma planes up: 35x19 gives two 18x10 planes. --gray leaves only the
    // 40x24 luma plane, marked Cmono.
    const Case cases[] = {
        {"--synthetic bars --size 48x32 --frames 3 --rate 25:1", "YUV4MPEG2 W48 H32 F25:1 Ip A1:1 C420jpeg",
         6 + 48 * 32 + 2 * 24 * 16},
        {"--synthetic demo --size 35x19 --frames 3 --revision f", "YUV4MPEG2 W35 H19 F30:1 Ip A1:1 C420jpeg",
         6 + 35 * 19 + 2 * 18 * 10},
        {"--synthetic zoneplate --size 40x24 --frames 3 --gray --scale-mode 4",
         "YUV4MPEG2 W40 H24 F30:1 Ip A1:1 Cmono", 6 + 40 * 24},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ToolResult r = run_tool(std::string("encode -q ") + c.encode_args + " -o " + dir.file("in.kiv"));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run_tool("decode " + dir.file("in.kiv") + " --y4m " + dir.file("out.y4m"));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<uint8_t> y4m = read_file_bytes(dir.file("out.y4m"));
        EXPECT_EQ(header_line(y4m), c.header);
        // The header, its line break and three frames.
        EXPECT_EQ(y4m.size(), std::string(c.header).size() + 1 + 3 * c.frame_bytes) << c.encode_args;
    }
}

TEST(KivoDecode, StandardOutputAndLoopingRepeatFrameOne)
{
    TempDir dir;
    ASSERT_EQ(run_tool("encode -q --synthetic bars --size 64x48 --frames 4 --keyint 4 -o " + dir.file("a.kiv")).exit_code,
              0);
    ASSERT_EQ(run_tool("decode " + dir.file("a.kiv") + " --y4m " + dir.file("1.y4m")).exit_code, 0);
    // --y4m - sends the y4m to standard output, which run_tool captures as text.
    ToolResult piped = run_tool("decode " + dir.file("a.kiv") + " --frames 5 --y4m -");
    ASSERT_EQ(piped.exit_code, 0);
    std::vector<uint8_t> once = read_file_bytes(dir.file("1.y4m"));
    std::vector<uint8_t> looped(piped.out.begin(), piped.out.end());
    // 64x48 at 4:2:0 is 4608 bytes of planes plus 6 for "FRAME\n".
    const size_t header = header_line(once).size() + 1, frame = 6 + 64 * 48 * 3 / 2;
    ASSERT_EQ(once.size(), header + 4 * frame);
    ASSERT_EQ(looped.size(), header + 5 * frame);
    // The looped output begins with the single pass: the same header and the same four frames.
    EXPECT_TRUE(std::equal(once.begin(), once.end(), looped.begin()));
    // The fifth frame, after looping, equals frame one byte for byte.
    EXPECT_TRUE(std::equal(once.begin() + header, once.begin() + header + frame, looped.begin() + header + 4 * frame));
}

TEST(KivoDecode, AlphaPlaneAsMonochromeY4m)
{
    TempDir dir;
    // An alpha source: the Y plane of a synthetic clip written by the decoder.
    ASSERT_EQ(run_tool("encode -q --synthetic gradient --size 32x16 --frames 2 -o " + dir.file("a.kiv")).exit_code, 0);
    ASSERT_EQ(run_tool("decode " + dir.file("a.kiv") + " --y4m " + dir.file("alpha.y4m")).exit_code, 0);
    ToolResult r = run_tool("encode -q --synthetic bars --size 32x16 --frames 2 --alpha " + dir.file("alpha.y4m") +
                            " -o " + dir.file("b.kiv"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_tool("decode " + dir.file("b.kiv") + " --alpha " + dir.file("out-alpha.y4m"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<uint8_t> y4m = read_file_bytes(dir.file("out-alpha.y4m"));
    EXPECT_EQ(header_line(y4m), "YUV4MPEG2 W32 H16 F30:1 Ip A1:1 Cmono");
    // Two frames, each "FRAME\n" and a single 32x16 plane of one byte a pixel.
    EXPECT_EQ(y4m.size(), header_line(y4m).size() + 1 + 2 * (6 + 32 * 16));

    r = run_tool("decode " + dir.file("a.kiv") + " --alpha " + dir.file("none.y4m"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("has no alpha plane"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file_bytes(dir.file("none.y4m")).empty()); // no partial output left
}

TEST(KivoDecode, BadFilesFailWithTheOpenText)
{
    std::vector<uint8_t> bad = make_fixture(FixtureOptions{});
    // Changing only the first byte is enough for the open to refuse the file.
    bad[0] = 'X';
    TempFile file(bad);
    TempDir dir;
    ToolResult r = run_tool("decode " + file.path() + " --y4m " + dir.file("out.y4m"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Not a Kivo file."), std::string::npos) << r.err;
}

// --start decodes from the frame at that time, exactly as decoding every
// frame from the start gives it, key frame or not, and the sound from the
// same place.
TEST(KivoDecode, StartAtATime)
{
    TempDir dir;
    const std::string clip = dir.file("s.kiv");
    ASSERT_EQ(run_tool("encode -q --synthetic demo --size 64x48 --frames 90 --keyint 40 --tone 440 -o " + clip)
                  .exit_code,
              0);
    // Format 3 is 4 bytes a pixel. One second of sound is taken as 22050 samples of 4 bytes.
    const size_t frame = 64 * 48 * 4, second = 22050 * 4;
    ASSERT_EQ(run_tool("decode -q " + clip + " --raw " + dir.file("all.raw") + " --format 3 --wav " +
                       dir.file("all.wav"))
                  .exit_code,
              0);
    const std::vector<uint8_t> all = read_file_bytes(dir.file("all.raw"));
    const std::vector<uint8_t> all_wav = read_file_bytes(dir.file("all.wav"));
    ASSERT_EQ(all.size(), 90 * frame);
    const struct {
        const char* start;
        size_t first; // 0-based frame
    } cases[] = {{"0", 0}, {"1.5", 45}, {"0:01", 30}, {"2.99", 89}, {"1.3333", 39}};
    for (const auto& c : cases) {
        const ToolResult r = run_tool("decode -q " + clip + " --start " + c.start + " --raw " + dir.file("p.raw") +
                                      " --format 3 --wav " + dir.file("p.wav"));
        ASSERT_EQ(r.exit_code, 0) << c.start << ": " << r.err;
        const std::vector<uint8_t> part = read_file_bytes(dir.file("p.raw"));
        // The part must be exactly the tail of the full decode from that frame on, key frame or
        // not.
        EXPECT_TRUE(part.size() == all.size() - c.first * frame &&
                    std::equal(part.begin(), part.end(), all.begin() + std::ptrdiff_t(c.first * frame)))
            << c.start;
        const std::vector<uint8_t> wav = read_file_bytes(dir.file("p.wav"));
        // The 44-byte WAV header, then the sound from that frame's time: frame 45 starts
        // 45*88200/30 = 132300 bytes into the data.
        const size_t at = 44 + c.first * second / 30;
        EXPECT_TRUE(wav.size() > 44 && wav.size() - 44 == all_wav.size() - at &&
                    std::equal(wav.begin() + 44, wav.end(), all_wav.begin() + std::ptrdiff_t(at)))
            << c.start << ": the sound from the same time";
    }
    // Each is refused with 1: 3 s is past the last frame (89) of the clip, and the others are not
    // a number, negative, or minutes with no seconds.
    for (const char* bad : {"3", "x", "-1", "1:"})
        EXPECT_EQ(run_tool("decode -q " + clip + " --start " + bad).exit_code, 1) << bad;
}

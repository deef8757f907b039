// Damaged files: a file cut short gives every complete frame (and the sound
// up to the same point) with exit code 2 and the right frame numbers; a
// header whose picture cannot be meant is reported, and not decoded unless
// asked.
#include "audio/wav_format.h"
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The 1-based number of the frame a file cut to `size` bytes ends in.
uint32_t frame_cut_at(const std::vector<uint8_t>& file, size_t size)
{
    // Frame count at offset 8, track count at 40; the index starts after 44 header bytes and 12
    // bytes per track.
    const uint32_t frames = image_get32(file, 8), tracks = image_get32(file, 40);
    // Frame i ends where index entry i+1 points, with its lowest bit cleared. The first frame that
    // ends past the cut is the one the cut lands in.
    for (uint32_t i = 0; i < frames; i++)
        if ((image_get32(file, 44 + 12 * tracks + 4 * (i + 1)) & ~1u) > size)
            return i + 1;
    // The cut lands after every frame.
    return 0;
}

TEST(KivoDamaged, CutFilesGiveTheirCompleteFramesWithExitCode2)
{
    TempDir dir;
    ToolResult r = run_tool("encode -q --synthetic demo --size 48x32 --frames 90 --tone 440,8000,1 -o " +
                            dir.file("a.kiv"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<uint8_t> whole = read_file_bytes(dir.file("a.kiv"));
    // Each y4m frame is "FRAME\n" and a 4:2:0 picture of 48x32, so 6 + 2304 = 2310 bytes.
    const size_t frame = 6 + 48 * 32 * 3 / 2;
    // One cut halfway and one that drops only the last byte. Both must land past frame 1, so at
    // least one frame is complete.
    for (size_t size : {whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(size);
        const uint32_t ends_in = frame_cut_at(whole, size);
        ASSERT_GT(ends_in, 1u);
        TempFile cut(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
        const std::string where = "in frame " + std::to_string(ends_in) + " of 90";

        r = run_tool("info " + cut.path());
        EXPECT_EQ(r.exit_code, 2);
        // Complete frames are those before the one the cut ends in: ending in frame 46 means 45
        // complete.
        EXPECT_NE(r.err.find(std::to_string(ends_in - 1) + " of its 90 frames are complete; it ends in frame " +
                             std::to_string(ends_in)),
                  std::string::npos)
            << r.err;

        r = run_tool("decode " + cut.path() + " --y4m " + dir.file("o.y4m") + " --wav " + dir.file("o.wav"));
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("cut short " + where + "; decoded the " + std::to_string(ends_in - 1) + " complete frames"),
                  std::string::npos)
            << r.err;
        const std::vector<uint8_t> y4m = read_file_bytes(dir.file("o.y4m"));
        const size_t header = std::string(y4m.begin(), y4m.end()).find('\n') + 1;
        // The header line with its line break, then one y4m frame for each complete frame.
        EXPECT_EQ(y4m.size(), header + (ends_in - 1) * frame);
        const std::vector<uint8_t> wav = read_file_bytes(dir.file("o.wav"));
        WavInfo info{};
        ASSERT_EQ(wav_parse(wav.data(), wav.size(), &info), nullptr);
        // The integer arithmetic rounds once over the whole span: 45 complete frames give
        // 45*8000/30 = 12000 samples, which is 24000 bytes.
        EXPECT_EQ(info.data_bytes, (ends_in - 1) * 8000 / 30 * 2) << "the sound ends with the last complete frame";
    }
}

TEST(KivoDamaged, HeadersThatCannotBeMeantAndFilesWithNoFrame)
{
    TempDir dir;
    ASSERT_EQ(run_tool("encode -q --synthetic bars --size 32x32 --frames 3 -o " + dir.file("a.kiv")).exit_code, 0);
    const std::vector<uint8_t> good = read_file_bytes(dir.file("a.kiv"));
    std::vector<uint8_t> wide = good, huge = good;
    // Width is at offset 20 and height at 24, as the expected messages show: 60000x32 for wide,
    // 4000x3000 for huge.
    image_set32(wide, 20, 60000);
    image_set32(huge, 20, 4000);
    image_set32(huge, 24, 3000);
    // info exits with 2 for the implausible headers and the file cut inside frame 1, and with 1
    // for a file cut inside its index. decode refuses all four with 1.
    const struct {
        std::vector<uint8_t> bytes;
        int info_code, decode_code;
        const char* says;
    } cases[] = {
        {wide, 2, 1, "implausible header: a picture of 60000x32 is larger than any display"},
        {huge, 2, 1, "implausible header: each 4000x3000 picture would be"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 50), 1, 1, "ends inside its frame index"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 70), 2, 1, "ends in frame 1"},
    };
    for (const auto& c : cases) {
        TempFile file(c.bytes);
        ToolResult r = run_tool("info " + file.path());
        EXPECT_EQ(r.exit_code, c.info_code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        r = run_tool("decode " + file.path() + " --y4m " + dir.file("o.y4m"));
        EXPECT_EQ(r.exit_code, c.decode_code) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Empty whether the file was never written or was removed, because read_file_bytes gives
        // no bytes for a file it cannot open.
        EXPECT_TRUE(read_file_bytes(dir.file("o.y4m")).empty()) << c.says;
    }
    // Asked for, the implausible picture is decoded after all (its filler
    // video is damaged, and the tool says so with exit code 3).
    TempFile file(huge);
    EXPECT_EQ(run_tool("decode -q --force " + file.path()).exit_code, 3);
    EXPECT_EQ(run_tool("decode -q --force --ignore-damage " + file.path()).exit_code, 0);
}

} // namespace

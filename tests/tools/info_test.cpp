#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

TEST(KivoInfo, DescribesAFile)
{
    FixtureOptions fixture;
    fixture.width = 321;
    fixture.frames = 4;
    fixture.file_flags = 0x100000 | 3u << 28;
    fixture.tracks = {{69120, 0x70000000u | 22050, 3}};
    TempFile file(make_fixture(fixture));
    ToolResult r = run_tool("info " + file.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char* expected : {"revision:          i", "width:             321", "display_width:     642",
                                 "luma_pitch:        336", "frame_count:       4", "key_frames:        1",
                                 "flags:             alpha, scaling mode 3", "track id 3: 22050 Hz, 2 channels, 16-bit, dct, buffer 69120 bytes"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

    r = run_tool("info --json " + file.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("\"luma_pitch\": 336,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"tracks\": [{\"id\": 3, \"rate\": 22050, \"channels\": 2, \"bits\": 16, \"kind\": \"dct\""),
              std::string::npos)
        << r.out;
}

TEST(KivoInfo, RefusesBadFilesWithTheOpenText)
{
    std::vector<uint8_t> good = make_fixture(FixtureOptions{});
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    std::vector<uint8_t> bad_magic = good;
    bad_magic[3] = 'z';
    for (const auto& [bytes, text] : {std::pair{truncated, "Not a Kivo file."}, std::pair{bad_magic, "Not a Kivo file."}}) {
        TempFile file(bytes);
        ToolResult r = run_tool("info " + file.path());
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    }
    ToolResult r = run_tool("info /nonexistent.kiv");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error opening file."), std::string::npos) << r.err;
}

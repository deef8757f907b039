/*
 * Runs the tool's info command on fixture files. The first test checks the plain report against a
 * hand-set fixture: duration, size, rate, frame count, flags and track. It checks that internal
 * fields appear only with --json and that JSON escapes a tab in the file name. The second test
 * checks that a truncated file and a file with a changed signature byte are refused as not Kivo
 * files, and that an absent path gives the open error.
 */
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

TEST(KivoInfo, DescribesAFile)
{
    FixtureOptions fixture;
    fixture.width = 321;
    // With four frames at the 30 fps the report shows, the expected duration is 4/30 = 0.133 s.
    fixture.frames = 4;
    fixture.file_flags = 0x100000 | 3u << 28;
    fixture.tracks = {{69120, 0x70000000u | 22050, 3}};
#if defined(_WIN32)
    // Names on Windows hold no character that JSON escapes.
    TempFile file(make_fixture(fixture), "plain name.kiv");
    // The trailing quote and comma pin the match to the whole name as a JSON string value.
    const char* const json_name = "plain name.kiv\",";
#else
    TempFile file(make_fixture(fixture), "tab\tname.kiv");
    const char* const json_name = "tab\\tname.kiv\",";
#endif
    // The name holds a space or a tab, so it is quoted for the shell.
    ToolResult r = run_tool("info " + shell_quote(file.path()));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // What people look for leads.
    for (const char* expected :
         {"\nduration:        0.133 s\nsize:            321x240\nframe rate:      30.000 fps (30/1)\n"
          "frame count:     4 (1 key frame)\nvideo bit rate:  ",
          " kbit/s\naudio bit rate:  ", "flags:           alpha, scaling mode 3 (double-width)",
          "revision:        i (current)", "track id 3: 22050 Hz, stereo, 16-bit, dct, "})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    // This field is expected only in the --json form below.
    EXPECT_EQ(r.out.find("luma_pitch"), std::string::npos) << "internal fields stay in --json";

    r = run_tool("info --json " + shell_quote(file.path()));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The display width of 642 is twice the width of 321, matching the double-width scaling mode
    // the plain report names.
    for (const char* expected : {"\"luma_pitch\": 336,", "\"display_width\": 642,", json_name,
                                 "\"tracks\": [{\"id\": 3, \"rate\": 22050, \"channels\": 2, \"bits\": 16, \"kind\": \"dct\""})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    // A raw tab anywhere in the JSON output means the name went unescaped.
    EXPECT_EQ(r.out.find('\t'), std::string::npos) << "a tab in a name is escaped";
}

TEST(KivoInfo, RefusesBadFilesWithTheOpenText)
{
    std::vector<uint8_t> good = make_fixture(FixtureOptions{});
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    std::vector<uint8_t> bad_magic = good;
    // Changes the fourth byte of an otherwise valid image, so only the signature check can reject
    // it.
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

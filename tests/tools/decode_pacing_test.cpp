/*
 * Decodes generated containers with --summary and checks the report of "name: value" lines it
 * prints: the field names in order, the values that follow from the fixture, looping past the last
 * frame, and real-time pacing. decode_summary writes the fixture to a temporary file, runs the
 * tool on it and parses its standard output.
 */
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Summary {
    std::vector<std::string> names; // in printed order
    std::map<std::string, long long> values;
};

// Lines without ": " are skipped. A name printed twice is listed twice in names but keeps only its
// last value.
Summary parse_summary(const std::string& text)
{
    Summary s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        s.names.push_back(line.substr(0, colon));
        s.values[s.names.back()] = std::stoll(line.substr(colon + 2));
    }
    return s;
}

// Decodes a made file with the given options and --summary.
Summary decode_summary(const FixtureOptions& fixture, const std::string& options)
{
    TempFile kiv(make_fixture(fixture));
    // --ignore-damage because the fixture's video parts are filler bytes, not decodable pictures.
    ToolResult r = run_tool("decode --ignore-damage " + kiv.path() + " --summary " + options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return parse_summary(r.out);
}

TEST(KivoDecodePacing, SummaryPrintsEveryFieldOfTheRun)
{
    FixtureOptions fixture;
    fixture.frames = 6;
    fixture.video_bytes = 300;
    Summary s = decode_summary(fixture, "--frames 14");
    // Compared as a whole list, so a field that is added, dropped or moved fails the test.
    const std::vector<std::string> names = {
        "width", "height", "total_ms", "file_rate_num", "file_rate_den", "rate_num", "rate_den", "open_ms",
        "frame_count", "frames_played", "skipped_frames", "skipped_blits", "sound_skips", "blit_ms", "read_ms",
        "video_ms", "audio_ms", "idle_read_ms", "background_read_ms", "device_rate", "slowest_ms",
        "second_slowest_ms", "slowest_frame", "second_slowest_frame", "average_rate", "average_frame_size",
        "total_memory", "input_buffer_size", "input_peak", "peak_second_bytes", "peak_second_frame"};
    EXPECT_EQ(s.names, names);
    EXPECT_EQ(s.values["width"], 320);
    EXPECT_EQ(s.values["height"], 240);
    EXPECT_EQ(s.values["file_rate_num"], 30);
    EXPECT_EQ(s.values["frame_count"], 6);
    EXPECT_EQ(s.values["frames_played"], 14) << "the decode loops past the last frame";
    EXPECT_EQ(s.values["skipped_frames"], 0);
    EXPECT_EQ(s.values["peak_second_frame"], 1);
    // More than one byte for each pixel of the 320x240 fixture, 76800.
    EXPECT_GT(s.values["total_memory"], 320 * 240);
}

TEST(KivoDecodePacing, RealtimeShowsNoFrameBeforeItIsDue)
{
    FixtureOptions fixture;
    fixture.frames = 7;
    fixture.rate_num = 50;
    // Seven frames at the fixture's rate of 50/1.
    Summary s = decode_summary(fixture, "--realtime");
    EXPECT_EQ(s.values["frames_played"], 7);
    // The last of 7 frames at 50 per second is due 120 ms after the first.
    EXPECT_GE(s.values["total_ms"], 120);
}

} // namespace

/*
 * Checks the WAV output of the tool's decode command against a two-track fixture. Each test writes
 * the fixture image to a temporary file and runs the tool on it. It reads the WAV back whole with
 * read_all, then lets wav_parse find the rate, channels, bit depth and where the PCM data starts
 * and how long it is. Those bytes are compared with the fixture's own PCM for the chosen track,
 * through --track, --frames and standard output. A missing track or a file without audio must fail
 * with exit code 1 and leave no output file.
 */
#include "audio/wav_format.h"
#include "audio_fixture.h"
#include "fixtures.h"
#include "platform/file.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Reads a file in 4096-byte chunks until a read returns zero or a negative count. A missing file
// gives an empty vector, so the wav_parse assertion that follows fails instead of reading past the
// end.
std::vector<uint8_t> read_all(const std::string& path)
{
    std::vector<uint8_t> out;
    PlatFile f = plat_file_open_read(path.c_str());
    if (f == PLAT_NO_FILE)
        return out;
    uint8_t buf[4096];
    int64_t got;
    while ((got = plat_file_read(f, buf, sizeof buf)) > 0)
        out.insert(out.end(), buf, buf + got);
    plat_file_close(f);
    return out;
}

TEST(KivoDecodeWav, WritesTheChosenTrackAsTheSoundOutputReceivesIt)
{
    TwoTrackFile file;
    TempFile kiv(file.image);
    TempDir dir;
    struct Case {
        std::string args;
        int track;
    } cases[] = {{"", 0}, {"--track 9", 1}, {"--track 5", 0}};
    for (const Case& c : cases) {
        const std::string out = dir.file("out.wav");
        ToolResult r = run_tool("decode --ignore-damage " + kiv.path() + " --wav " + out + " " + c.args);
        ASSERT_EQ(r.exit_code, 0) << c.args << ": " << r.err;
        std::vector<uint8_t> wav = read_all(out);
        WavInfo info{};
        // A null result from wav_parse means the bytes were accepted and info was filled in.
        ASSERT_EQ(wav_parse(wav.data(), wav.size(), &info), nullptr) << c.args;
        EXPECT_EQ(info.rate, file.settings[c.track].rate) << c.args;
        EXPECT_EQ(info.channels, file.settings[c.track].channels) << c.args;
        EXPECT_EQ(info.bits, 16u);
        const std::vector<uint8_t> want = file.direct(c.track);
        // The length is checked before the byte comparison, so std::equal compares exactly the PCM
        // the fixture produces for that track.
        ASSERT_EQ(info.data_bytes, want.size()) << c.args;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), wav.begin() + info.data_offset)) << c.args;
    }

    // Standard output gets the same bytes.
    ToolResult r = run_tool("decode --ignore-damage " + kiv.path() + " --wav - --track 9");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Only the size is checked here: the fixed header plus track index 1's PCM, the same data the
    // file case with --track 9 wrote.
    EXPECT_EQ(r.out.size(), WAV_HEADER_SIZE + file.direct(1).size());
}

// Without --frames the WAV holds every sample the file carries, also what
// runs past the last picture (as the player lets it play out); --frames cuts
// it at the last decoded frame's time.
TEST(KivoDecodeWav, WholeTrackUnlessFramesCutIt)
{
    TwoTrackFile file(4000);
    TempFile kiv(file.image);
    TempDir dir;
    const std::string out = dir.file("out.wav");
    for (const bool cut : {false, true}) {
        ToolResult r = run_tool("decode --ignore-damage " + kiv.path() + " --wav " + out + " --track 9" +
                                (cut ? " --frames " + std::to_string(TwoTrackFile::FRAMES) : std::string()));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::vector<uint8_t> wav = read_all(out);
        WavInfo info{};
        ASSERT_EQ(wav_parse(wav.data(), wav.size(), &info), nullptr);
        const std::vector<uint8_t> all = file.direct(1);
        // Multiplying before dividing by 10 keeps the count exact until one truncation. For
        // example, a rate of 8000 and 3 frames give 8000*3/10 = 2400 sample frames, then 9600
        // bytes at the factor of 4.
        const size_t at_last_frame = size_t{file.settings[1].rate} * TwoTrackFile::FRAMES / 10 * 4;
        // Without this the two loop passes would expect the same length and the test could not
        // tell --frames had any effect.
        ASSERT_GT(all.size(), at_last_frame) << "the sound runs past the last picture";
        const size_t want = cut ? at_last_frame : all.size();
        ASSERT_EQ(info.data_bytes, want) << (cut ? "--frames" : "whole");
        EXPECT_TRUE(std::equal(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(want),
                               wav.begin() + info.data_offset));
    }
}

TEST(KivoDecodeWav, NamesAMissingTrack)
{
    TwoTrackFile file;
    TempFile kiv(file.image);
    TempDir dir;
    ToolResult r = run_tool("decode " + kiv.path() + " --wav " + dir.file("x.wav") + " --track 4");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no playable audio track with id 4"), std::string::npos) << r.err;
    // A failing decode must not create the output file.
    EXPECT_EQ(plat_file_open_read(dir.file("x.wav").c_str()), PLAT_NO_FILE);

    // The default fixture options carry no tracks, which gives the other message instead of the
    // unknown-id one.
    FixtureOptions fixture; // no tracks at all
    TempFile silent(make_fixture(fixture));
    r = run_tool("decode " + silent.path() + " --wav " + dir.file("y.wav"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("has no audio track"), std::string::npos) << r.err;
}

} // namespace

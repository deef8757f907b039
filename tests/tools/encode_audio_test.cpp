/*
 * Covers audio through the encode command. A generated tone goes into a WAV, is encoded next to
 * synthetic video under a chosen track id and audio kind, and is decoded back to a WAV. The round
 * trip must keep the rate, channel count and sample count, and stay within a signal-to-noise
 * bound. Bad audio options must each exit with 1 and a stated reason, without creating the output
 * file. write_file and pcm_bytes build the input WAVs that wav_image wraps.
 */
#include "audio/wav_format.h"
#include "encoder/audio_encoder.h"
#include "encoder/audio_wav.h"
#include "fixtures.h"
#include "platform/file.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    PlatFile f = plat_file_create(path.c_str());
    ASSERT_NE(f, PLAT_NO_FILE);
    ASSERT_TRUE(plat_file_write(f, bytes.data(), bytes.size()));
    plat_file_close(f);
}

// Serialises samples as 16-bit little-endian, low byte first. For example, -2 (0xFFFE) becomes FE
// then FF.
std::vector<uint8_t> pcm_bytes(const std::vector<int16_t>& s)
{
    std::vector<uint8_t> out;
    for (int16_t v : s) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    return out;
}

// A WAV goes in with --audio, comes back out of kivo decode --wav with its
// rate, channels and length, close to the original.
TEST(KivoEncodeAudio, WavTracksRoundTripThroughTheTool)
{
    TempDir dir;
    struct Case {
        uint32_t rate, channels;
        const char* kind;
    } cases[] = {{22050, 2, "dct"}, {8000, 1, "rdft"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Half a second: as long as the 15 frames at 30 fps.
        std::vector<int16_t> tone = audio_tone(c.rate, c.channels, c.rate / 2, 523.0, 9000.0);
        write_file(dir.file("in.wav"), wav_image(c.rate, c.channels, 16, pcm_bytes(tone)));
        // The ":7" suffix gives the WAV's track the id 7, which --track 7 selects on decode.
        ToolResult r = run_tool("encode --synthetic bars --size 32x32 --frames 15 -q --audio " + dir.file("in.wav") +
                                ":7 --tone 440 --audio-kind " + c.kind + " -o " + dir.file("a.kiv"));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = run_tool("decode " + dir.file("a.kiv") + " --wav " + dir.file("out.wav") + " --track 7");
        ASSERT_EQ(r.exit_code, 0) << r.err;

        PlatFile f = plat_file_open_read(dir.file("out.wav").c_str());
        ASSERT_NE(f, PLAT_NO_FILE);
        // A single read of at most 1 MiB, then the vector shrinks to the count actually read.
        std::vector<uint8_t> image(1 << 20);
        image.resize(static_cast<size_t>(plat_file_read(f, image.data(), image.size())));
        plat_file_close(f);
        WavAudio got;
        std::string error;
        ASSERT_TRUE(wav_read(image, &got, &error)) << error;
        EXPECT_EQ(got.rate, c.rate);
        EXPECT_EQ(got.channels, c.channels);
        // Equal sizes are required before the loop indexes got.samples with the tone's indices.
        ASSERT_EQ(got.samples.size(), tone.size());
        double signal = 0, noise = 0;
        for (size_t i = 0; i < tone.size(); i++) {
            signal += double(tone[i]) * tone[i];
            noise += (double(tone[i]) - got.samples[i]) * (double(tone[i]) - got.samples[i]);
        }
        // Above 40 dB means the error energy is under one ten-thousandth of the signal energy.
        EXPECT_GT(10 * std::log10(signal / noise), 40.0);
    }
}

TEST(KivoEncodeAudio, RefusesBadAudioOptions)
{
    TempDir dir;
    // Three data bytes make one 24-bit sample, so the file is valid apart from its bit depth.
    write_file(dir.file("a24.wav"), wav_image(8000, 1, 24, {0, 0, 0}));
    write_file(dir.file("ok.wav"), wav_image(8000, 1, 16, {0, 0}));
    const std::string base = "encode --synthetic bars --size 16x16 --frames 2 -q -o " + dir.file("x.kiv") + " ";
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"--audio " + dir.file("a24.wav"), "8- or 16-bit"},
        {"--audio " + dir.file("missing.wav"), "cannot open"},
        {"--audio " + dir.file("ok.wav") + ":3 --audio " + dir.file("ok.wav") + ":3", "two audio tracks have the id 3"},
        {"--tone 440,0", "tone must look like"},
        {"--tone 440,8000,3", "tone must look like"},
    };
    for (const Case& c : cases) {
        ToolResult r = run_tool(base + c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    }
    // None of the refused runs may leave x.kiv behind.
    EXPECT_EQ(plat_file_open_read(dir.file("x.kiv").c_str()), PLAT_NO_FILE);
}

} // namespace

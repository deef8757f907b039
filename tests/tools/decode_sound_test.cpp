// kivo decode --realtime --sound / --waveout on SDL's disk audio driver: the
// file it writes holds, after the leading silence, exactly the samples that
// --wav gives for the same track.
#include "audio/wav_format.h"
#include "audio_fixture.h"
#include "fixtures.h"
#include "run_tool.h"
#include "sound_output.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(KivoDecodeSound, PlaysTheTrackWholeThroughEitherDriver)
{
    TwoTrackFile file;
    TempFile kiv(file.image);
    TempDir dir;
    const struct {
        const char* args;
        int track;
    } cases[] = {{"--sound", 0}, {"--sound --track 9", 1}, {"--waveout --track 9", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string raw = dir.file("out.raw");
        // The disk driver writes the device output to the file named in SDL_DISKAUDIOFILE, and the
        // tool inherits both variables. The driver goes back to dummy before the assertion, so a
        // failing case does not leave the disk driver set.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        ToolResult r = run_tool("decode --ignore-damage " + kiv.path() + " --realtime " + c.args);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The whole output must be silence, then every byte of the PCM, then silence only.
        const OutputMatch m = match_output(read_file_bytes(raw), file.direct(c.track));
        EXPECT_TRUE(m.found && m.leading_silent && m.whole && m.trailing_silent) << describe(m);
    }
}

TEST(KivoDecodeSound, PlaysInRealTimeOnly)
{
    TwoTrackFile file;
    TempFile kiv(file.image);
    TempDir dir;
    const struct {
        std::string args, message;
    } cases[] = {
        {"--sound", "add --realtime"},
        {"--realtime --waveout --wav " + dir.file("a.wav"), "--wav cannot be combined"},
    };
    for (const auto& c : cases) {
        ToolResult r = run_tool("decode " + kiv.path() + " " + c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(KivoDecodeSound, WithoutASoundDevicePlaysSilently)
{
    TwoTrackFile file;
    TempFile kiv(file.image);
    // No device can be opened under this name. The decode must still exit with 0, warn, and play
    // all 12 frames.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ToolResult r = run_tool("decode --ignore-damage " + kiv.path() + " --realtime --sound --summary");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("playing without sound"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("frames_played: 12"), std::string::npos) << r.out;
}

} // namespace

// kivo as people use it: pipes and standard streams, quiet runs, usage
// errors that say what is allowed, names for codes, the inputs people have.
#include "encoder/audio_encoder.h"
#include "encoder/audio_wav.h"
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

void write_text(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a Y4M stream whose frames are each filled with one byte value, 60 + 40 * i. The first two
// frames are 60 and 100. Callers pass the frame size: 16*16 = 256 bytes for mono luma only, or
// 16*16*3/2 = 384 for 4:2:0.
std::string y4m_text(const std::string& header, size_t frame_bytes, int frames)
{
    std::string s = "YUV4MPEG2 " + header + "\n";
    for (int i = 0; i < frames; i++)
        s += "FRAME\n" + std::string(frame_bytes, static_cast<char>(60 + 40 * i));
    return s;
}

TEST(KivoUsage, PipesAndStandardStreams)
{
    TempDir dir;
    const std::string kiv = dir.file("a.kiv");
    ASSERT_EQ(run_tool("encode -q --synthetic demo --size 32x16 --frames 5 --tone 300 -o " + kiv).exit_code, 0);
    const std::string cd = shell_cd(dir.path());

    // -o - writes the file to standard output (never a file named "-"), and
    // info and decode read it back from standard input.
    ToolResult r = run_shell(cd + "\"$KIVO_TOOL\" encode -q --synthetic demo --size 32x16 --frames 5 --tone 300 -o - | "
                                  "\"$KIVO_TOOL\" info -\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("frame count:     5 (1 key frame)"), std::string::npos) << r.out;
    // "-" means standard output, so no file of that name may appear.
    EXPECT_FALSE(std::filesystem::exists(dir.file("-")));
    r = run_shell(cd + "\"$KIVO_TOOL\" decode - --y4m - --frames 7 < a.kiv > piped.y4m && "
                       "\"$KIVO_TOOL\" decode a.kiv --y4m named.y4m --frames 7\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(read_file_bytes(dir.file("named.y4m")).empty());
    // --frames 7 asks for more than the 5 frames present. Reading from a pipe must give the same
    // bytes as reading the named file, with the non-empty check above ruling out two empty
    // outputs.
    EXPECT_EQ(read_file_bytes(dir.file("piped.y4m")), read_file_bytes(dir.file("named.y4m")));

    // Summaries go to standard error when data goes to standard output.
    r = run_tool("decode " + kiv + " --y4m - --summary");
    // Standard output must start with the Y4M signature, so the summary text cannot have gone
    // there.
    EXPECT_EQ(r.out.compare(0, 10, "YUV4MPEG2 "), 0);
    EXPECT_NE(r.err.find("frames_played: 5"), std::string::npos) << r.err;
    r = run_tool("encode --synthetic bars --size 16x16 --frames 2 -o -");
    // The encoded stream starts with its signature on standard output, while the frame count
    // report moves to standard error.
    EXPECT_EQ(r.out.compare(0, 4, "KIVi"), 0);
    EXPECT_NE(r.err.find("2 frames,"), std::string::npos) << r.err;
    r = run_tool("decode " + kiv);
    EXPECT_NE(r.out.find("decoded 5 frames in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" frames per second)"), std::string::npos) << r.out;

    // -q: nothing but errors.
    for (const std::string& args : {"encode -q --synthetic bars --size 16x16 --frames 2 -o " + dir.file("q.kiv"),
                                    "decode -q " + kiv, "info -q " + kiv,
                                    "decode -q " + kiv + " --y4m " + dir.file("q.y4m")}) {
        r = run_tool(args);
        EXPECT_EQ(r.exit_code, 0) << args;
        // With -q both streams must be empty on success.
        EXPECT_EQ(r.out + r.err, "") << args;
    }
}

TEST(KivoUsage, UsageErrorsSayWhatIsAllowedWithExitCode1)
{
    TempDir dir;
    const std::string kiv = dir.file("a.kiv");
    ASSERT_EQ(run_tool("encode -q --synthetic bars --size 16x16 --frames 2 -o " + kiv).exit_code, 0);
    const std::string enc = "encode --synthetic bars --size 16x16 -o " + dir.file("x.kiv") + " ";
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"decod " + kiv, "unknown command 'decod'; did you mean 'decode'?"},
        {"inf " + kiv, "did you mean 'info'?"},
        {"frobnicate", "unknown command 'frobnicate' (the commands are"},
        {enc + "--quality abc", "--quality must be a whole number from 1 to 100 (not 'abc')"},
        {enc + "--quality 101", "--quality must be a whole number from 1 to 100"},
        {enc + "--frames 0", "--frames must be a number of frames, at least 1"},
        {enc + "--scale-mode sideways", "--scale-mode must be one of file, line-double, interlace"},
        {enc + "--tone 9000", "13500 Hz is not below half the sample rate (11025 Hz)"},
        {enc + "--recon-alpha r.y4m", "--recon-alpha requires --alpha"},
        {"decode " + kiv + " --frames 0", "--frames must be a number of frames, at least 1"},
        {"decode " + kiv + " --format rgb24", "--format requires --raw"},
        {"decode " + kiv + " --alpha-png", "--alpha-png requires --png"},
        {"decode " + kiv + " --raw o --format 16", "--format must be one of bgr24, rgb24"},
        {"decode " + kiv + " --raw o --mode 8", "--mode must be one of file, line-double"},
        {"decode " + kiv + " --raw " + dir.file("o"), "--raw needs --format, one of bgr24, rgb24"},
        {"decode " + dir.file("missing.kiv"), "Error opening file. (No such file or directory)"},
        {"info " + dir.path(), "Error opening file. (Is a directory)"},
    };
    for (const auto& c : cases) {
        ToolResult r = run_tool(c.args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << " -> " << r.err;
    }
    // An empty read means the refused encodes left no bytes at x.kiv.
    EXPECT_FALSE(read_file_bytes(dir.file("x.kiv")).size());
}

// Names and codes give the same bytes; --help lists the names.
TEST(KivoUsage, FormatAndModeNamesMatchTheirCodes)
{
    TempDir dir;
    const std::string kiv = dir.file("a.kiv");
    ASSERT_EQ(run_tool("encode -q --synthetic demo --size 32x16 --frames 2 -o " + kiv).exit_code, 0);
    // Each pair names the same format and mode twice, once by name and once by number. The two
    // outputs must be byte-identical and non-empty.
    for (const auto& [name, code] : {std::pair{"--format bgra --mode interlace", "--format 5 --mode 2"},
                                     std::pair{"--format yv12 --mode line-double", "--format 15 --mode 1"}}) {
        ASSERT_EQ(run_tool("decode " + kiv + " --raw " + dir.file("n") + " " + name).exit_code, 0) << name;
        ASSERT_EQ(run_tool("decode " + kiv + " --raw " + dir.file("c") + " " + code).exit_code, 0) << code;
        EXPECT_EQ(read_file_bytes(dir.file("n")), read_file_bytes(dir.file("c"))) << name;
        EXPECT_FALSE(read_file_bytes(dir.file("n")).empty());
    }
    ToolResult help = run_tool("decode --help");
    for (const char* listed : {"rgb565 (10)", "yuy2 (13)", "line-double (1)", "Exit codes: 0 done, 1 failed"})
        EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
    help = run_tool("encode --help");
    EXPECT_NE(help.out.find("f or g (older video coding with the two chroma planes"), std::string::npos);
}

// The inputs people have: monochrome Y4M, extensible WAV headers,
// interlaced Y4M, and more channels than a track can hold.
TEST(KivoUsage, InputsPeopleHave)
{
    TempDir dir;
    write_text(dir.file("mono.y4m"), y4m_text("W16 H16 F25:1 Cmono", 16 * 16, 2));
    write_text(dir.file("tff.y4m"), y4m_text("W16 H16 F25:1 It", 16 * 16 * 3 / 2, 2));
    // 16-bit stereo PCM with the extensible header: fmt length 40, format
    // 0xFFFE, the sub-format's first word 1 (integer PCM).
    const std::vector<int16_t> tone = audio_tone(8000, 2, 800, 500.0, 8000.0);
    std::vector<uint8_t> pcm;
    for (int16_t v : tone) {
        pcm.push_back(static_cast<uint8_t>(v));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    std::vector<uint8_t> plain = wav_image(8000, 2, 16, pcm);
    // Keeps the RIFF header and the 16-byte fmt body, which end at byte 36 in the layout wav_image
    // writes.
    std::vector<uint8_t> ext(plain.begin(), plain.begin() + 36);
    // The fmt chunk size at offset 16 becomes 40: the 16 standard bytes plus the 24 extension
    // bytes added below.
    image_set32(ext, 16, 40);
    // Bytes 20 and 21 are the format tag, written little-endian as 0xFFFE.
    ext[20] = 0xFE;
    ext[21] = 0xFF;
    const uint8_t extension[24] = {22, 0, 16, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    ext.insert(ext.end(), extension, extension + 24);
    // The data chunk follows the longer fmt chunk unchanged.
    ext.insert(ext.end(), plain.begin() + 36, plain.end());
    // The RIFF size at offset 4 counts everything after its own 8-byte header, so it is recomputed
    // after the insertion.
    image_set32(ext, 4, static_cast<uint32_t>(ext.size() - 8));
    write_text(dir.file("ext.wav"), std::string(ext.begin(), ext.end()));
    // 120 zero bytes are 10 sample frames of six 16-bit channels, enough to reach the channel
    // check.
    std::vector<uint8_t> six = wav_image(8000, 6, 16, std::vector<uint8_t>(120, 0));
    write_text(dir.file("six.wav"), std::string(six.begin(), six.end()));

    const std::string out = " -o " + dir.file("o.kiv");
    ToolResult r = run_tool("encode " + dir.file("mono.y4m") + " --gray" + out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = run_tool("decode " + dir.file("o.kiv") + " --y4m -");
    // Only the header line is compared. A gray encode must come back marked progressive and Cmono.
    EXPECT_EQ(r.out.compare(0, r.out.find('\n'), "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 Cmono"), 0) << r.out.substr(0, 60);
    r = run_tool("encode " + dir.file("mono.y4m") + out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("is monochrome (Cmono): encode it with --gray"), std::string::npos) << r.err;
    // Interlaced input is accepted with exit code 0, but a notice about the interlacing still goes
    // to standard error.
    r = run_tool("encode " + dir.file("tff.y4m") + out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("is interlaced (It)"), std::string::npos) << r.err;
    r = run_tool("encode -q --synthetic bars --size 16x16 --frames 3 --audio " + dir.file("ext.wav") + out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The six-channel file is refused by channel count before any encoding, with exit code 1.
    r = run_tool("encode -q --synthetic bars --size 16x16 --frames 3 --audio " + dir.file("six.wav") + out);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("has 6 channels; an audio track is mono or stereo"), std::string::npos) << r.err;
}

} // namespace

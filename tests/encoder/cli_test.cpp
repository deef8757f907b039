// kivo encode as a user runs it: header fields of the written file, and
// one-line errors with no output left behind for bad input.
#include "encoder/y4m.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test works in its own temporary directory, made in SetUp and removed with its contents in
// TearDown; run, write_file and read all resolve names inside it.
class EncodeCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The gtest random seed and the test's name make the directory name differ between tests
        // and between seeds.
        dir_ = fs::temp_directory_path() /
               ("kivo_encode_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // remove_all runs only when SetUp has set the path.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    // Runs kivo encode with args; returns the exit code, stderr in *err.
    int run(const std::string& args, std::string* err = nullptr)
    {
        // The arguments are pasted into a shell line unquoted, so a test can pass redirections
        // such as "< in.y4m"; the tool's path comes from the KIVO_TOOL environment variable and is
        // quoted for the shell.
        const ToolResult r = run_shell(shell_cd(dir_.string()) + "\"$KIVO_TOOL\" encode -q " + args + "\n");
        if (err)
            *err = r.err;
        return r.exit_code;
    }

    void write_file(const std::string& name, const std::string& bytes)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the tool runs.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    // A small 4:2:0 Y4M of n frames with an optional header extra.
    std::string y4m(uint32_t w, uint32_t h, int n, const std::string& extra = " F25:1")
    {
        std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + extra + "\n";
        // A 4:2:0 frame is the luma plane plus two chroma planes of rounded-up half size: 33x17
        // gives 561 + 2*17*9 = 867 bytes; frame i is filled with the byte 40 + 10*i.
        const size_t size = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
        for (int i = 0; i < n; i++)
            s += "FRAME\n" + std::string(size, static_cast<char>(40 + i * 10));
        return s;
    }

    std::vector<uint8_t> read(const std::string& name)
    {
        std::ifstream f(dir_ / name, std::ios::binary);
        // A file that cannot be opened reads as an empty vector.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }

    static uint32_t get32(const std::vector<uint8_t>& b, size_t at)
    {
        // Little-endian; the top byte is widened to uint32_t before its 24-bit shift so it cannot
        // shift into an int's sign bit.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }

    fs::path dir_;
};

TEST_F(EncodeCommand, HeaderCarriesSizeRateFlagsAndKeyFrames)
{
    write_file("in.y4m", y4m(33, 17, 5, " F30000:1001 Ip C420mpeg2"));
    std::string alpha = "YUV4MPEG2 W33 H17 Cmono\n";
    for (int i = 0; i < 5; i++)
        alpha += "FRAME\n" + std::string(33 * 17, static_cast<char>(i * 50));
    write_file("alpha.y4m", alpha);
    // The checks read the header as: magic with the revision letter, size after the first 8 bytes,
    // frame count, largest frame, width, height, rate numerator and denominator, flags, then from
    // byte 44 one offset per frame with the key-frame bit as bit 0.
    ASSERT_EQ(run("in.y4m -o a.kivo --revision h --keyint 2 --scale-mode 5 --alpha alpha.y4m"), 0);
    const std::vector<uint8_t> f = read("a.kivo");
    ASSERT_GE(f.size(), 44u);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "KIVh");
    EXPECT_EQ(get32(f, 4), f.size() - 8);
    EXPECT_EQ(get32(f, 8), 5u);
    EXPECT_EQ(get32(f, 20), 33u);
    EXPECT_EQ(get32(f, 24), 17u);
    EXPECT_EQ(get32(f, 28), 30000u);
    EXPECT_EQ(get32(f, 32), 1001u);
    // With an alpha plane the flags carry 0x100000 and scale mode 5 in bits 28-30.
    EXPECT_EQ(get32(f, 36), 0x100000u | 5u << 28);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(get32(f, 44 + 4 * i) & 1, i % 2 == 0 ? 1u : 0u) << "frame " << i;
        // Entry i+1 minus entry i, key bits cleared, is frame i's size; for i=4 this reads the
        // entry after the last frame, so the table holds one more entry than frames.
        largest = std::max(largest, (get32(f, 48 + 4 * i) & ~1u) - (get32(f, 44 + 4 * i) & ~1u));
    }
    EXPECT_EQ(get32(f, 12), largest);

    // Without --revision the magic is KIVi; a gray file without alpha has flags 0x20000.
    ASSERT_EQ(run("--synthetic bars --size 40x30 --frames 3 --rate 12:1 --gray -o b.kivo"), 0);
    const std::vector<uint8_t> g = read("b.kivo");
    ASSERT_GE(g.size(), 44u);
    EXPECT_EQ(std::string(g.begin(), g.begin() + 4), "KIVi");
    EXPECT_EQ(get32(g, 8), 3u);
    EXPECT_EQ(get32(g, 28), 12u);
    EXPECT_EQ(get32(g, 36), 0x20000u);
}

// What kivo decode writes is, byte for byte, the reconstruction kivo encode
// reports, for each revision (chroma order), alpha, gray and coverage.
TEST_F(EncodeCommand, DecodeCommandOutputEqualsReconstruction)
{
    const char* cases[] = {
        "--synthetic bars --size 50x30 --frames 4 --revision f --keyint 2",
        "--synthetic demo --size 64x48 --frames 4 --revision g",
        "--synthetic gradient --size 48x40 --frames 4 --revision h",
        "--synthetic demo --size 64x48 --frames 4 --revision i --alpha alpha.y4m",
        "--synthetic zoneplate --size 40x24 --frames 3 --gray",
        "--synthetic demo --size 320x96 --frames 4 --coverage --alpha wide_alpha.y4m",
    };
    // The wide alpha file is a C420 file whose chroma is all 0x80, 2*160*48 bytes per frame after
    // the luma.
    std::string alpha = "YUV4MPEG2 W64 H48 Cmono\n", wide = "YUV4MPEG2 W320 H96 C420\n";
    for (int i = 0; i < 4; i++) {
        alpha += "FRAME\n";
        for (int p = 0; p < 64 * 48; p++)
            alpha += static_cast<char>((p * 7 + i * 30) & 255);
        wide += "FRAME\n";
        for (int p = 0; p < 320 * 96; p++)
            wide += static_cast<char>((p / 320 * 3 + p % 320 + i * 9) & 255);
        wide += std::string(2 * 160 * 48, '\x80');
    }
    write_file("alpha.y4m", alpha);
    write_file("wide_alpha.y4m", wide);
    for (const char* c : cases) {
        // Any case naming an alpha file also asks for the reconstructed alpha and decodes it.
        const bool has_alpha = std::string(c).find("alpha") != std::string::npos;
        const std::string recon_alpha = has_alpha ? " --recon-alpha recon_a.y4m" : "";
        ASSERT_EQ(run(std::string(c) + " -o v.kivo --recon recon.y4m" + recon_alpha), 0) << c;
        const std::string decode = shell_cd(dir_.string()) + "\"$KIVO_TOOL\" decode v.kivo --y4m dec.y4m" +
                                   (has_alpha ? " --alpha dec_a.y4m" : "") + "\n";
        ASSERT_EQ(run_shell(decode).exit_code, 0) << c;
        const std::vector<uint8_t> recon = read("recon.y4m");
        EXPECT_GT(recon.size(), 100u);
        EXPECT_TRUE(recon == read("dec.y4m")) << c;
        if (has_alpha) {
            EXPECT_TRUE(read("recon_a.y4m") == read("dec_a.y4m")) << c;
        }
    }
}

TEST_F(EncodeCommand, StandardInputIsAccepted)
{
    write_file("in.y4m", y4m(16, 16, 2));
    // "-" makes the tool read the Y4M from standard input, which the shell redirects.
    ASSERT_EQ(run("- -o s.kivo < in.y4m"), 0);
    EXPECT_EQ(get32(read("s.kivo"), 8), 2u);
}

TEST_F(EncodeCommand, ThreadCountNeverChangesTheFile)
{
    // The file written with 1 thread is the reference every other count must match byte for byte.
    const std::string source = "--synthetic natural --size 160x96 --frames 4 --keyint 3 ";
    ASSERT_EQ(run(source + "--threads 1 -o t1.kivo"), 0);
    const std::vector<uint8_t> one = read("t1.kivo");
    ASSERT_FALSE(one.empty());
    for (const char* threads : {"2", "3", "0"}) {
        const std::string name = std::string("t") + threads + ".kivo";
        ASSERT_EQ(run(source + "--threads " + threads + " -o " + name), 0) << threads;
        EXPECT_EQ(read(name), one) << "--threads " << threads;
    }
    std::string err;
    // A negative count fails with exit code 1, names the option, and leaves no output file.
    EXPECT_EQ(run(source + "--threads -1 -o bad.kivo", &err), 1);
    EXPECT_NE(err.find("--threads"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "bad.kivo"));
}

// Without a rate option the file is coded at the documented default quality,
// which the help names (the README states its rates).
TEST_F(EncodeCommand, DefaultIsTheDocumentedQuality)
{
    const std::string source = "--synthetic natural --size 160x96 --frames 4 ";
    ASSERT_EQ(run(source + "-o default.kivo"), 0);
    ASSERT_EQ(run(source + "--quality 40 -o q40.kivo"), 0);
    EXPECT_EQ(read("default.kivo"), read("q40.kivo"));
    const ToolResult help = run_tool("encode --help");
    EXPECT_NE(help.out.find("--quality INT=40"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("without any rate option the file is coded at this default"), std::string::npos);
}

TEST_F(EncodeCommand, BadInputFailsWithOneLineAndNoOutput)
{
    // The header is 24 bytes and each frame 6 + 384, so 300 bytes cut into the first frame's data.
    write_file("truncated.y4m", y4m(16, 16, 2).substr(0, 300));
    write_file("zero.y4m", y4m(0, 16, 1));
    write_file("huge.y4m", "YUV4MPEG2 W100000 H16\n");
    write_file("norate.y4m", y4m(16, 16, 1, " F0:1"));
    write_file("c444.y4m", y4m(16, 16, 1, " C444"));
    write_file("empty.y4m", y4m(16, 16, 0));
    write_file("good.y4m", y4m(16, 16, 2));
    // The alpha file is 8 wide against the 16-wide picture.
    write_file("small_alpha.y4m", y4m(8, 16, 2));
    const struct {
        const char* args;
        const char* error_part;
    } cases[] = {
        {"truncated.y4m", "truncated"},
        {"zero.y4m", "out of range"},
        {"huge.y4m", "out of range"},
        {"norate.y4m", "zero"},
        {"c444.y4m", "C444"},
        {"empty.y4m", "no frames"},
        {"missing.y4m", "cannot open"},
        {"good.y4m --alpha small_alpha.y4m", "alpha size"},
        {"good.y4m --rate 0:1", "rate"},
        {"--synthetic bars --size 0x10", "out of range"},
        {"--synthetic bars --size 99999x10", "out of range"},
        {"--synthetic nosuch", "unknown synthetic"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(run(std::string(c.args) + " -o out.kivo", &err), 1) << c.args;
        EXPECT_NE(err.find(c.error_part), std::string::npos) << c.args << " -> " << err;
        // Exactly one newline: the error is a single line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << " -> " << err;
        EXPECT_FALSE(fs::exists(dir_ / "out.kivo")) << c.args;
        // Neither the output nor its .part file may remain.
        EXPECT_FALSE(fs::exists(dir_ / "out.kivo.part")) << c.args;
    }
}

} // namespace

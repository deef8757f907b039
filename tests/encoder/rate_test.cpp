// kivo encode's rate control as an author uses it: an average bit rate, a
// file size in two passes, a peak rate that no second of the file breaks
// (measured by kivo info), key frames at scene cuts, and the same bytes for
// any thread count.
#include "encoder/synthetic.h"
#include "encoder/y4m.h"
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The 0-based numbers of the key frames, from the file's frame index.
std::vector<uint32_t> key_frames(const std::vector<uint8_t>& file)
{
    const uint32_t count = get32(file, 8), tracks = get32(file, 40);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < count; i++)
        if (get32(file, 44 + 12 * static_cast<size_t>(tracks) + 4 * static_cast<size_t>(i)) & 1)
            keys.push_back(i);
    return keys;
}

// A number field of kivo info --json.
long long info_field(const std::string& path, const std::string& key)
{
    const ToolResult r = run_tool("info --json " + shell_quote(path));
    const size_t at = r.out.find("\"" + key + "\": ");
    if (r.exit_code != 0 || at == std::string::npos)
        return -1;
    return std::stoll(r.out.substr(at + key.size() + 4));
}

// PSNR of Y per frame: the reconstruction Y4M against the synthetic source.
std::vector<double> frame_psnr(const std::string& recon, const char* source, uint32_t w, uint32_t h)
{
    std::vector<double> out;
    std::FILE* f = std::fopen(recon.c_str(), "rb");
    if (!f)
        return out;
    Y4mReader reader;
    Y4mFrame got, want;
    if (y4m_read_header(&reader, f))
        for (uint32_t n = 0; y4m_read_frame(&reader, &got) > 0; n++) {
            synth_frame(synth_find(source), w, h, n, &want);
            double sse = 0;
            for (size_t i = 0; i < want.y.size(); i++)
                sse += (got.y[i] - want.y[i]) * (got.y[i] - want.y[i]);
            out.push_back(10 * std::log10(255.0 * 255 * want.y.size() / std::max(sse, 1.0)));
        }
    std::fclose(f);
    return out;
}

// The fullest run of `window` packets of a file, every run counted, read
// straight from the frame index.
uint32_t fullest_window(const std::vector<uint8_t>& file, uint32_t window)
{
    const uint32_t count = get32(file, 8), tracks = get32(file, 40);
    auto offset = [&](uint32_t i) { return get32(file, 44 + 12 * static_cast<size_t>(tracks) + 4 * size_t{i}) & ~1u; };
    uint32_t most = 0;
    for (uint32_t i = 0; i == 0 || i + window <= count; i++)
        most = std::max(most, offset(std::min(i + window, count)) - offset(i));
    return most;
}

// A 30 fps Y4M of flat gray frames with full-frame noise in the frames
// listed (0-based): the costliest frame there is, after frames that cost
// next to nothing.
void write_flat_with_noise(const std::string& path, uint32_t w, uint32_t h, uint32_t count,
                           const std::vector<uint32_t>& noisy)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(y4m_write_header(f, w, h, 30, 1, false));
    std::vector<uint8_t> y(size_t{w} * h), c(size_t{w / 2} * (h / 2));
    uint32_t seed = 12345;
    auto fill = [&](std::vector<uint8_t>& plane, bool noise) {
        for (uint8_t& v : plane) {
            seed = seed * 1664525u + 1013904223u;
            v = noise ? static_cast<uint8_t>(seed >> 24) : 128;
        }
    };
    for (uint32_t n = 0; n < count; n++) {
        const bool noise = std::find(noisy.begin(), noisy.end(), n) != noisy.end();
        fill(y, noise);
        fill(c, noise);
        ASSERT_TRUE(y4m_write_frame(f, w, h, y.data(), w, c.data(), c.data(), w / 2));
    }
    std::fclose(f);
}

// The steady camera-like scene: 5 s of a 30 fps pan at 160x96.
const std::string NATURAL = "--synthetic natural --size 160x96 --frames 150 ";

} // namespace

// One pass lands within 3 % of the rate (whole file: header, index and
// audio included), at a quality that holds steady through the scene.
TEST(EncodeRate, BitrateLandsOnTheTarget)
{
    struct Case {
        const char* bitrate;
        double bits;
        const char* extra;
    };
    const Case cases[] = {
        {"150k", 150e3, ""},
        {"400k", 400e3, "--tone 440 "},
        {"1.2M", 1.2e6, ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string out = dir.file("rate.kiv"), recon = dir.file("recon.y4m");
        const ToolResult r = run_tool("encode -q " + NATURAL + c.extra + "--bitrate " + c.bitrate + " -o " +
                                      shell_quote(out) + " --recon " + shell_quote(recon));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const double bits = read_file(out).size() * 8.0 / 5.0;
        EXPECT_NEAR(bits / c.bits, 1.0, 0.03) << c.bitrate << ": " << bits << " bits/s";
        // After the first second, in which the controller learns the
        // content, no frame's quality strays far from the others.
        const std::vector<double> psnr = frame_psnr(recon, "natural", 160, 96);
        ASSERT_EQ(psnr.size(), 150u);
        const auto [lo, hi] = std::minmax_element(psnr.begin() + 30, psnr.end());
        EXPECT_LT(*hi - *lo, 3.0) << c.bitrate << ": PSNR Y from " << *lo << " to " << *hi << " dB";
        std::printf("bitrate %s: %.0f bits/s (%+.2f %%), PSNR Y %.2f..%.2f dB\n", c.bitrate, bits,
                    (bits / c.bits - 1) * 100, *lo, *hi);
    }
}

// The same from a pipe, where the frame count is unknown until the end.
TEST(EncodeRate, BitrateFromAPipe)
{
    TempDir dir;
    const std::string source = dir.file("source.y4m"), out = dir.file("rate.kiv");
    ASSERT_EQ(run_tool("encode -q " + NATURAL + "--quantizer 0 -o " + shell_quote(dir.file("q0.kiv")) +
                       " --recon " + shell_quote(source))
                  .exit_code,
              0);
    const ToolResult r = run_shell("\"$KIVO_TOOL\" encode -q - --bitrate 250k -o " + shell_quote(out) + " < " +
                                   shell_quote(source));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const double bits = read_file(out).size() * 8.0 / 5.0;
    EXPECT_NEAR(bits / 250e3, 1.0, 0.03) << bits;
}

// Two passes land within 2 % of a size that counts the whole file, audio
// included, and leave nothing beside the output.
TEST(EncodeRate, FileSizeInTwoPasses)
{
    TempDir dir;
    const std::string out = dir.file("sized.kiv");
    // Flat cartoon shrinks otherwise than the size model says: its key
    // frame comes out too large for the frames after it to make up.
    for (const std::string source : {NATURAL, std::string("--synthetic cartoon --size 160x96 --frames 60 ")}) {
        const ToolResult r = run_tool("encode -q " + source + "--tone 440 --file-size 90k -o " + shell_quote(out));
        ASSERT_EQ(r.exit_code, 0) << source << r.err;
        const size_t size = read_file(out).size();
        EXPECT_NEAR(size / 90e3, 1.0, 0.02) << source << size;
        std::printf("%sfile size 90k: %zu bytes (%+.2f %%)\n", source.c_str(), size, (size / 90e3 - 1) * 100);
    }
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        files++;
    EXPECT_EQ(files, 1u) << "the first pass's record stays in memory";

    const ToolResult piped = run_shell("\"$KIVO_TOOL\" encode -q - --file-size 90k -o " +
                                       shell_quote(dir.file("piped.kiv")) + " < " + shell_quote(out));
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_NE(piped.err.find("not standard input"), std::string::npos) << piped.err;
}

// Hard content (cuts, a zoom, full-frame noise) with a sound track: no second
// of the file, measured as kivo info and the player measure it, holds more
// than the peak; frames are coded coarser, never dropped.
TEST(EncodeRate, PeakRateIsNeverExceeded)
{
    TempDir dir;
    const std::string out = dir.file("peak.kiv");
    for (const char* mode : {"", "--bitrate 600k ", "--file-size 150k "})
        for (long long peak : {45000LL, 30000LL}) {
            const ToolResult r = run_tool("encode -q --synthetic montage --size 160x96 --frames 150 --tone 440 " +
                                          std::string(mode) + "--peak-rate " + std::to_string(peak) + " -o " +
                                          shell_quote(out));
            ASSERT_EQ(r.exit_code, 0) << mode << peak << ": " << r.err;
            const long long got = info_field(out, "peak_second_bytes");
            EXPECT_GT(got, 0);
            EXPECT_LE(got, peak) << mode;
            EXPECT_EQ(info_field(out, "frame_count"), 150) << "no frame is dropped";
            std::printf("peak %lld %s: %lld bytes in the fullest second\n", peak, mode, got);
        }
    // Below what the coarsest coding needs: an error, and no file.
    std::filesystem::remove(out);
    const ToolResult r = run_tool("encode -q --synthetic montage --size 160x96 --frames 150 --peak-rate 2k -o " +
                                  shell_quote(out));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("peak rate cannot be kept"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A costly frame at the very end, or after frames that spent little: the
// second that ends with the last frame counts, a file shorter than a second
// is one window, and frames before a costly one are coded more coarsely
// when even its coarsest coding does not fit what they left. The margin
// below the peak stays small: the fullest second uses most of it.
TEST(EncodeRate, PeakRateHoldsToTheLastSecond)
{
    struct Case {
        const char* what;
        uint32_t frames;
        std::vector<uint32_t> noisy;
        long long peak;
    };
    const Case cases[] = {
        {"noise in the last frame", 31, {30}, 20000},
        {"shorter than a second", 12, {11}, 12000},
        {"noise after a still second", 66, {30}, 20000},
        {"the same, lower", 66, {30}, 12000},
        {"noise twice in one second", 66, {20, 40}, 24000},
        {"six noisy frames: the pass runs again", 66, {25, 26, 27, 28, 29, 30}, 9000},
    };
    TempDir dir;
    const std::string source = dir.file("source.y4m"), out = dir.file("peak.kiv");
    for (const Case& c : cases) {
        write_flat_with_noise(source, 160, 120, c.frames, c.noisy);
        const ToolResult r = run_tool("encode -q " + shell_quote(source) + " --peak-rate " +
                                      std::to_string(c.peak) + " -o " + shell_quote(out));
        ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        const std::vector<uint8_t> file = read_file(out);
        const uint32_t fullest = fullest_window(file, 30);
        EXPECT_LE(fullest, c.peak) << c.what;
        EXPECT_EQ(info_field(out, "peak_second_bytes"), static_cast<long long>(fullest)) << c.what;
        EXPECT_EQ(info_field(out, "frame_count"), static_cast<long long>(c.frames)) << c.what;
        std::printf("%s, peak %lld: %u bytes in the fullest second\n", c.what, c.peak, fullest);
    }
    // Out of reach: the failure says whether every frame was tried at the
    // coarsest coding, or only the last (from a pipe the pass cannot run
    // again).
    std::filesystem::remove(out);
    const std::string tail = " --peak-rate 2000 -o " + shell_quote(out);
    const std::pair<std::string, const char*> runs[] = {
        {"\"$KIVO_TOOL\" encode -q " + shell_quote(source) + tail, "even with every frame at the coarsest quantiser"},
        {"\"$KIVO_TOOL\" encode -q -" + tail + " < " + shell_quote(source),
         "cannot be coded again more coarsely: the input or the reconstruction is a pipe"},
    };
    for (const auto& [script, said] : runs) {
        const ToolResult r = run_shell(script);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Hard content kept under peaks of several heights: every second holds at
// most the peak, and the fullest comes close to it (the margin the
// controller keeps is small).
TEST(EncodeRate, PeakMarginIsSmall)
{
    TempDir dir;
    const std::string out = dir.file("peak.kiv");
    for (long long peak : {60000LL, 35000LL, 20000LL}) {
        const ToolResult r = run_tool("encode -q --synthetic montage --size 160x96 --frames 100 --peak-rate " +
                                      std::to_string(peak) + " -o " + shell_quote(out));
        ASSERT_EQ(r.exit_code, 0) << peak << ": " << r.err;
        const uint32_t fullest = fullest_window(read_file(out), 30);
        EXPECT_LE(fullest, peak);
        EXPECT_GE(fullest, 0.8 * peak) << "the controller keeps too wide a margin";
        std::printf("peak %lld: %u bytes in the fullest second (%.1f %%)\n", peak, fullest, 100.0 * fullest / peak);
    }
}

// A size or rate that even the coarsest coding cannot reach fails with the
// smallest reachable and writes nothing; --best-effort writes the file and
// warns, and that file is no smaller than the smallest named.
TEST(EncodeRate, UnreachableTargetsFail)
{
    struct Case {
        const char* args;
        const char* what;
    };
    const Case cases[] = {
        {"--frames 60 --tone 440,44100,2 --file-size 5k", "file size"},
        {"--frames 60 --file-size 2k", "file size"},
        {"--frames 60 --keyint 1 --file-size 20k", "file size"},
        {"--frames 150 --bitrate 8k", "bit rate"},
    };
    TempDir dir;
    const std::string out = dir.file("small.kiv");
    for (const Case& c : cases) {
        const std::string args = std::string("encode -q --synthetic natural --size 160x96 ") + c.args + " -o " +
                                 shell_quote(out);
        const ToolResult r = run_tool(args);
        EXPECT_EQ(r.exit_code, 1) << c.args;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
        const std::string said = std::string("the ") + c.what + " cannot be reached";
        const size_t at = r.err.find(" needs ");
        ASSERT_NE(r.err.find(said), std::string::npos) << c.args << ": " << r.err;
        ASSERT_NE(at, std::string::npos) << r.err;
        const double smallest = std::stod(r.err.substr(at + 7));

        const ToolResult best = run_tool(args + " --best-effort");
        ASSERT_EQ(best.exit_code, 0) << c.args << ": " << best.err;
        EXPECT_NE(best.err.find("warning: " + said), std::string::npos) << best.err;
        const double got = c.what[0] == 'f' ? static_cast<double>(read_file(out).size())
                                            : read_file(out).size() * 8.0 * 30 / info_field(out, "frame_count");
        EXPECT_GE(got, smallest) << c.args;
        std::printf("%s: smallest %.0f, best effort %.0f\n", c.args, smallest, got);
        std::filesystem::remove(out);
    }
}

// Every cut of the montage (frames 37, 66 and 89) gets a key frame, the
// steady pan none; --keyint (by default two seconds) stays the longest
// distance; kivo info counts them.
TEST(EncodeRate, ScenesCutsGetKeyFrames)
{
    struct Case {
        std::string args;
        std::vector<uint32_t> keys;
    };
    const Case cases[] = {
        {"--synthetic montage --frames 100", {0, 37, 66, 89}},
        {"--synthetic montage --frames 100 --scene-cut 0", {0, 60}},
        {"--synthetic montage --frames 100 --keyint 30", {0, 30, 37, 66, 89}},
        {"--synthetic natural --frames 100 --keyint 40", {0, 40, 80}},
    };
    TempDir dir;
    const std::string out = dir.file("cuts.kiv");
    for (const Case& c : cases) {
        const ToolResult r = run_tool("encode -q --size 160x96 --quantizer 8 " + c.args + " -o " + shell_quote(out));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(key_frames(read_file(out)), c.keys) << c.args;
        EXPECT_EQ(info_field(out, "key_frames"), static_cast<long long>(c.keys.size())) << c.args;
    }
}

// Decisions depend on bytes only, so the threads change nothing, retries for
// the peak included.
TEST(EncodeRate, SameBytesForAnyThreadCount)
{
    TempDir dir;
    std::vector<uint8_t> first;
    for (int threads : {1, 2, 3}) {
        const std::string out = dir.file("t" + std::to_string(threads) + ".kiv");
        const ToolResult r = run_tool("encode -q --synthetic montage --size 160x96 --frames 100 --bitrate 500k "
                                      "--peak-rate 40k --threads " +
                                      std::to_string(threads) + " -o " + shell_quote(out));
        ASSERT_EQ(r.exit_code, 0) << r.err;
        if (first.empty())
            first = read_file(out);
        else
            EXPECT_TRUE(read_file(out) == first) << threads << " threads";
    }
}

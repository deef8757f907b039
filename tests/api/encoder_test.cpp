// The library's encoder against `kivo encode`: the same pictures, sound and
// settings give the same bytes, and a target out of reach fails the same way
// (or, with best effort, gives the tool's best-effort file).
#include "fixtures.h"
#include "run_tool.h"

#include "encoder/y4m.h"
#include "kivo/kivo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t W = 160, H = 96, FRAMES = 45, AUDIO_RATE = 22050;

// A gray picture that moves and changes, with some fine texture: cheap
// enough to code quickly, costly enough that the rate targets matter.
uint8_t gray(uint32_t x, uint32_t y, uint32_t n)
{
    const uint32_t ripple = (x * 7 + y * 13 + n * 5) % 23;
    return static_cast<uint8_t>((x * 2 + n * 3 + ripple * 4 + (y / 8) * 11) % 256);
}

// Gray RGB converts to luma alone (both chroma planes 128). Its luma is the
// studio-range scaling of the level, which has no ties to round.
uint8_t luma_of_gray(uint8_t v)
{
    return static_cast<uint8_t>(std::lround(16 + v * 32768.0 / 38154));
}

struct Pictures {
    std::vector<std::vector<uint8_t>> y, u, v, rgb;
};

// Planes with chroma of their own, for the planes' path; gray RGB and its
// planes, for the RGB path.
Pictures make_pictures(bool from_rgb)
{
    Pictures p;
    const uint32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
    for (uint32_t n = 0; n < FRAMES; n++) {
        std::vector<uint8_t> y(size_t{W} * H), u(size_t{cw} * ch, 128), v(size_t{cw} * ch, 128), rgb;
        for (uint32_t row = 0; row < H; row++)
            for (uint32_t x = 0; x < W; x++) {
                const uint8_t level = gray(x, row, n);
                y[size_t{row} * W + x] = from_rgb ? luma_of_gray(level) : level;
                if (from_rgb)
                    rgb.insert(rgb.end(), {level, level, level});
            }
        if (!from_rgb)
            for (uint32_t row = 0; row < ch; row++)
                for (uint32_t x = 0; x < cw; x++) {
                    u[size_t{row} * cw + x] = static_cast<uint8_t>(100 + (x + n) % 50);
                    v[size_t{row} * cw + x] = static_cast<uint8_t>(160 - (row * 2 + n) % 40);
                }
        p.y.push_back(std::move(y));
        p.u.push_back(std::move(u));
        p.v.push_back(std::move(v));
        p.rgb.push_back(std::move(rgb));
    }
    return p;
}

void write_y4m(const std::string& path, const Pictures& p)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(y4m_write_header(f, W, H, 30, 1, false));
    for (uint32_t n = 0; n < FRAMES; n++)
        ASSERT_TRUE(y4m_write_frame(f, W, H, p.y[n].data(), W, p.u[n].data(), p.v[n].data(), (W + 1) / 2));
    std::fclose(f);
}

// Stereo sound as long as the video, and the same samples as a 16-bit WAV.
std::vector<int16_t> make_sound()
{
    std::vector<int16_t> s;
    for (uint32_t i = 0; i < AUDIO_RATE * FRAMES / 30; i++) {
        s.push_back(static_cast<int16_t>(6000 * std::sin(i * 0.0627)));
        s.push_back(static_cast<int16_t>(4000 * std::sin(i * 0.173) + 2000 * std::sin(i * 0.011)));
    }
    return s;
}

void write_wav(const std::string& path, const std::vector<int16_t>& samples)
{
    auto le = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
    le(b, 36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    le(b, 16, 4), le(b, 1, 2), le(b, 2, 2), le(b, AUDIO_RATE, 4), le(b, AUDIO_RATE * 4, 4), le(b, 4, 2), le(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    le(b, data, 4);
    for (int16_t s : samples)
        le(b, static_cast<uint16_t>(s), 2);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    std::fclose(f);
}

struct Settings {
    uint32_t quality = 0, keyint = 0, best_effort = 0;
    uint64_t bitrate = 0, file_size = 0;
    bool audio = false, rgb = false;
};

// Encodes the pictures (and sound) through the library; the status, and the
// error text in *text.
int api_encode(const std::string& path, const Settings& s, const Pictures& p, const std::vector<int16_t>& sound,
               std::string* text)
{
    char reason[512] = "";
    KivoEncoderOptions o{};
    o.width = W, o.height = H, o.rate_num = 30, o.rate_den = 1;
    o.quality = s.quality, o.keyint = s.keyint, o.bitrate = s.bitrate, o.file_size = s.file_size;
    o.best_effort = s.best_effort;
    o.threads = 1; // the tool codes on one per processor: the bytes never depend on it
    o.error_text = reason, o.error_text_size = sizeof reason;
    KivoEncoder* e = nullptr;
    int status = kivo_encoder_open(path.c_str(), &o, &e);
    if (status == KIVO_OK && s.audio) {
        uint32_t track = 99;
        status = kivo_encoder_add_audio_track(e, AUDIO_RATE, 2, &track);
        if (status == KIVO_OK)
            status = kivo_encoder_write_audio(e, track, sound.data(), static_cast<int64_t>(sound.size() / 2));
    }
    for (uint32_t n = 0; status == KIVO_OK && n < FRAMES; n++) {
        if (s.rgb) {
            status = kivo_encoder_write_rgb(e, p.rgb[n].data(), W * 3, KIVO_FORMAT_RGB24);
            continue;
        }
        KivoPlanes planes{};
        planes.y = p.y[n].data(), planes.u = p.u[n].data(), planes.v = p.v[n].data();
        planes.y_pitch = W, planes.uv_pitch = (W + 1) / 2, planes.width = W, planes.height = H;
        status = kivo_encoder_write_frame(e, &planes);
    }
    if (status == KIVO_OK)
        status = kivo_encoder_finish(e);
    else
        kivo_encoder_abort(e);
    *text = reason;
    return status;
}

class EncoderApi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir;
        planes_ = make_pictures(false);
        gray_ = make_pictures(true);
        sound_ = make_sound();
        write_y4m(dir_->file("planes.y4m"), planes_);
        write_y4m(dir_->file("gray.y4m"), gray_);
        write_wav(dir_->file("sound.wav"), sound_);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const char* name) { return dir_->file(name); }

    static TempDir* dir_;
    static Pictures planes_, gray_;
    static std::vector<int16_t> sound_;
};

TempDir* EncoderApi::dir_ = nullptr;
Pictures EncoderApi::planes_, EncoderApi::gray_;
std::vector<int16_t> EncoderApi::sound_;

TEST_F(EncoderApi, GivesTheToolsBytes)
{
    struct Case {
        const char* what;
        const char* tool_args;
        Settings api;
    };
    Settings quality, bitrate, size, rgb, fallback;
    quality.quality = 70, quality.keyint = 15;
    bitrate.bitrate = 300000, bitrate.audio = true;
    size.file_size = 40000, size.audio = true;
    rgb.rgb = true, rgb.quality = 80;
    fallback.file_size = 3000, fallback.audio = true, fallback.best_effort = 1;
    const Case cases[] = {
        {"the default quality", "", Settings{}},
        {"quality and key-frame distance", "--quality 70 --keyint 15", quality},
        {"bit rate with sound", "--bitrate 300k --audio SOUND", bitrate},
        {"file size with sound (two passes)", "--file-size 40000 --audio SOUND", size},
        {"RGB pixels", "--quality 80", rgb},
        {"a size out of reach, best effort", "--file-size 3000 --audio SOUND --best-effort", fallback},
    };
    for (const Case& c : cases) {
        std::string args = c.tool_args;
        if (const size_t at = args.find("SOUND"); at != std::string::npos)
            args.replace(at, 5, shell_quote(file("sound.wav")));
        const std::string input = file(c.api.rgb ? "gray.y4m" : "planes.y4m");
        // Told the frame count, as the library always is (from a file
        // alone the tool estimates it, and plans the rate on the estimate).
        const ToolResult r = run_tool("encode -q " + shell_quote(input) + " --frames " + std::to_string(FRAMES) +
                                      " " + args + " -o " + shell_quote(file("tool.kiv")));
        ASSERT_EQ(r.exit_code, 0) << c.what << ": " << r.err;
        std::string text;
        ASSERT_EQ(api_encode(file("api.kiv"), c.api, c.api.rgb ? gray_ : planes_, sound_, &text), KIVO_OK)
            << c.what << ": " << text;
        const std::vector<uint8_t> tool = read_file_bytes(file("tool.kiv")), api = read_file_bytes(file("api.kiv"));
        EXPECT_GT(tool.size(), 1000u) << c.what;
        EXPECT_TRUE(tool == api) << c.what << ": the tool wrote " << tool.size() << " bytes, the library "
                                 << api.size();
    }
}

// A file size or bit rate even the coarsest coding cannot reach fails with a
// status of its own and the smallest reachable in the text, and writes
// nothing (the tool fails the same way).
TEST_F(EncoderApi, UnreachableTargetFailsAndWritesNothing)
{
    Settings size, bitrate;
    size.file_size = 3000, size.audio = true;
    bitrate.bitrate = 8000;
    for (const Settings& s : {size, bitrate}) {
        const std::string out = file("unreachable.kiv");
        std::string text;
        EXPECT_EQ(api_encode(out, s, planes_, sound_, &text), KIVO_ERROR_UNSUPPORTED);
        const char* what = s.file_size ? "The file size cannot be reached" : "The bit rate cannot be reached";
        EXPECT_EQ(text.rfind(what, 0), 0u) << text;
        EXPECT_NE(text.find(" needs "), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".kivo-part"));
    }
    const ToolResult r = run_tool("encode -q " + shell_quote(file("planes.y4m")) + " --bitrate 8000 -o " +
                                  shell_quote(file("unreachable.kiv")));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the bit rate cannot be reached"), std::string::npos) << r.err;
}

} // namespace

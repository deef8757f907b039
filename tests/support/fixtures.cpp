#include "fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

std::vector<uint8_t> make_fixture(const FixtureOptions& fixture)
{
    ContainerInfo info;
    info.revision = fixture.revision;
    info.width = fixture.width;
    info.height = fixture.height;
    info.rate_num = fixture.rate_num;
    info.rate_den = fixture.rate_den;
    info.file_flags = fixture.file_flags;
    info.tracks = fixture.tracks;
    std::vector<ContainerFrame> frames(fixture.frames);
    for (uint32_t i = 0; i < fixture.frames; i++) {
        frames[i].key = fixture.all_key || i == 0;
        frames[i].video.resize(fixture.video_bytes);
        for (size_t b = 0; b < fixture.video_bytes; b++)
            frames[i].video[b] = static_cast<uint8_t>(i * 31 + b * 7);
    }
    std::string error;
    std::vector<uint8_t> image = container_build(info, frames, &error);
    EXPECT_FALSE(image.empty()) << error;
    return image;
}

uint32_t image_get32(const std::vector<uint8_t>& image, size_t at)
{
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}

void image_set32(std::vector<uint8_t>& image, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

TempDir::TempDir()
{
    // A random name under the system's temporary folder (the C library of
    // Windows has no mkdtemp); creating the folder fails when the name is
    // taken, and then another name is tried.
    static std::mt19937_64 names(std::random_device{}() ^
                                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); attempt++) {
        char name[40];
        std::snprintf(name, sizeof name, "kivo-test-%016llx", static_cast<unsigned long long>(names()));
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error))
            path_ = (base / name).string();
    }
    EXPECT_FALSE(path_.empty()) << "no temporary folder in " << base.string();
    // Without a folder of its own the test fails; it must never fall back to
    // a shared folder that the destructor would then empty.
    if (path_.empty())
        std::abort();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const char* name) : path_(dir_.file(name))
{
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> read_file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

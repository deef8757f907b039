// Test files made by our own writers: Kivo containers with chosen header
// fields, and temporary files that remove themselves.
#pragma once
#include "encoder/container.h"

#include <cstdint>
#include <string>
#include <vector>

struct FixtureOptions {
    char revision = 'i';
    uint32_t width = 320;
    uint32_t height = 240;
    uint32_t rate_num = 30;
    uint32_t rate_den = 1;
    uint32_t file_flags = 0;
    uint32_t frames = 3;
    bool all_key = false;      // else only frame 0 is a key frame
    size_t video_bytes = 64;   // size of each frame's (opaque) video part
    std::vector<ContainerTrack> tracks;
};

// A container whose video parts are deterministic filler bytes: for tests of
// the container, the input and the open, not of decoding.
std::vector<uint8_t> make_fixture(const FixtureOptions& fixture);

// Reads and writes little-endian words inside a file image.
uint32_t image_get32(const std::vector<uint8_t>& image, size_t at);
void image_set32(std::vector<uint8_t>& image, size_t at, uint32_t value);

// A fresh temporary folder for a test's outputs, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const char* name = "fixture.kiv");
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

std::vector<uint8_t> read_file_bytes(const std::string& path);

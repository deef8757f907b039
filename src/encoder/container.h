// Container writer: lays out a Kivo file (header, audio track table, frame
// index with key-frame bits, and one packet per frame) from finished packets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t KIVO_HEADER_SIZE = 44;

struct ContainerTrack {
    uint32_t buffer_size; // the player's ring size for this track, in bytes
    uint32_t flags;       // sample rate in bits 0-15, 16-bit 0x40000000, stereo 0x20000000, coding bits 31/28
    uint32_t id;          // caller-visible identifier
};

struct ContainerInfo {
    char revision = 'i'; // 'f', 'g', 'h' or 'i'
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate_num = 30;
    uint32_t rate_den = 1;
    uint32_t file_flags = 0; // FILE_ALPHA, FILE_GRAY, scaling mode in bits 28-30
    std::vector<ContainerTrack> tracks;
};

// One track's part of a packet: the PCM byte count it decodes to and its
// coded blocks. An empty part (no blocks) is written as a length word of 0.
struct ContainerAudio {
    uint32_t pcm_bytes = 0;
    std::vector<uint8_t> blocks;
};

struct ContainerFrame {
    bool key = false;
    std::vector<ContainerAudio> audio; // one per track (missing ones are empty)
    std::vector<uint8_t> video;        // the video part, laid out by the encoder
};

// The offset of frame 0's packet for a file with track_count tracks and
// frame_count frames.
uint64_t container_first_packet(uint32_t track_count, uint32_t frame_count);

// Builds the complete file image. Returns an empty vector and sets *error
// when the file cannot be represented (no frames, over 4 GiB, ...).
std::vector<uint8_t> container_build(const ContainerInfo& info, const std::vector<ContainerFrame>& frames,
                                     std::string* error);

// Assembles a packet: per track a length word (0, or 4 + blocks with the PCM
// count first), then the video part.
std::vector<uint8_t> container_packet(const ContainerFrame& frame, size_t track_count);

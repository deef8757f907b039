/*
 * Lays out a Kivo file image in memory. container_build checks the info, writes the fixed header
 * with placeholders for the size and largest-packet fields, and writes the track table as three
 * columns: all buffer sizes, then all flags, then all ids. It zero-fills the frame index and
 * appends the packets from container_packet, recording each packet's offset as it goes. Last it
 * patches the end offset, the size and the largest packet.
 */
#include "encoder/container.h"

#include <algorithm>

namespace {

// Appends v little-endian, low byte first.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four existing bytes at `at`, so the vector must already reach at + 4.
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

uint64_t container_first_packet(uint32_t track_count, uint32_t frame_count)
{
    // Header, 12 bytes per track, and frame_count + 1 index words, the extra one holding the end
    // offset; 2 tracks and 10 frames give 44 + 24 + 44 = 112.
    return KIVO_HEADER_SIZE + 12ull * track_count + 4ull * (static_cast<uint64_t>(frame_count) + 1);
}

std::vector<uint8_t> container_packet(const ContainerFrame& frame, size_t track_count)
{
    std::vector<uint8_t> packet;
    for (size_t t = 0; t < track_count; t++) {
        // Tracks past frame.audio are written as empty parts.
        const ContainerAudio* audio = t < frame.audio.size() ? &frame.audio[t] : nullptr;
        if (!audio || audio->blocks.empty()) {
            put32(packet, 0);
            continue;
        }
        // The length word counts the PCM-count word plus the blocks.
        put32(packet, static_cast<uint32_t>(4 + audio->blocks.size()));
        put32(packet, audio->pcm_bytes);
        packet.insert(packet.end(), audio->blocks.begin(), audio->blocks.end());
    }
    packet.insert(packet.end(), frame.video.begin(), frame.video.end());
    return packet;
}

std::vector<uint8_t> container_build(const ContainerInfo& info, const std::vector<ContainerFrame>& frames,
                                     std::string* error)
{
    auto fail = [error](const char* text) {
        if (error)
            *error = text;
        return std::vector<uint8_t>{};
    };
    if (frames.empty())
        return fail("a Kivo file needs at least one frame");
    if (info.revision < 'f' || info.revision > 'i')
        return fail("the revision must be f, g, h or i");
    if (info.width == 0 || info.height == 0)
        return fail("the picture size must not be 0");
    if (info.rate_num == 0 || info.rate_den == 0)
        return fail("the frame rate must not be 0");

    const uint32_t track_count = static_cast<uint32_t>(info.tracks.size());
    const uint32_t frame_count = static_cast<uint32_t>(frames.size());
    const uint64_t first = container_first_packet(track_count, frame_count);

    std::vector<uint8_t> out;
    out.reserve(first);
    out.insert(out.end(), {'K', 'I', 'V', static_cast<uint8_t>(info.revision)});
    put32(out, 0); // size field, set at the end
    put32(out, frame_count);
    put32(out, 0); // largest frame, set at the end
    put32(out, frame_count);
    put32(out, info.width);
    put32(out, info.height);
    put32(out, info.rate_num);
    put32(out, info.rate_den);
    put32(out, info.file_flags);
    put32(out, track_count);
    for (const ContainerTrack& t : info.tracks)
        put32(out, t.buffer_size);
    for (const ContainerTrack& t : info.tracks)
        put32(out, t.flags);
    for (const ContainerTrack& t : info.tracks)
        put32(out, t.id);
    const size_t index_at = out.size();
    // The index words stay zero here and are set by set32 as each packet is placed.
    out.resize(first);

    uint32_t largest = 0;
    for (uint32_t i = 0; i < frame_count; i++) {
        // Checked before the offset is cast to 32 bits.
        if (out.size() > 0xFFFFFFF0u)
            return fail("the file would exceed 4 GiB");
        set32(out, index_at + 4 * i, static_cast<uint32_t>(out.size()) | (frames[i].key ? 1u : 0u));
        std::vector<uint8_t> packet = container_packet(frames[i], track_count);
        // Key bits live in bit 0 of the offsets, so every packet has an even length.
        if (packet.size() & 1)
            packet.push_back(0);
        largest = std::max<uint32_t>(largest, static_cast<uint32_t>(packet.size()));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    if (out.size() > 0xFFFFFFF0u)
        return fail("the file would exceed 4 GiB");
    // The closing index word is the end of the file and carries no key bit.
    set32(out, index_at + 4 * frame_count, static_cast<uint32_t>(out.size()));
    // The size field excludes the 4-byte tag and the field itself.
    set32(out, 4, static_cast<uint32_t>(out.size() - 8));
    set32(out, 12, largest);
    return out;
}

// Fuzzes the video frame entry: the first four bytes choose the picture size
// (bounded to small pictures) and the flags, the rest is the video part of a
// packet. Two frames are decoded from it, the second against the first.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/flags.h"
#include "video/vdec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint32_t width = 1 + data[0] % 160, height = 1 + data[1] % 120;
    uint32_t stream_flags = 0, file_flags = 0;
    if (data[2] & 1)
        stream_flags |= OPEN_ALPHA;
    if (data[2] & 2)
        stream_flags |= OPEN_OLD_VIDEO;
    if (data[2] & 4)
        stream_flags |= OPEN_GRAY;
    if (data[2] & 8)
        file_flags |= FILE_ALPHA;
    const bool in_place = data[2] & 16;
    data += 4;
    size -= 4;

    // An exactly sized copy, so that any read past the packet is caught.
    std::unique_ptr<uint8_t[]> packet(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(packet.get(), data, size);

    const uint32_t pitch = 2 * ((((width + 1) / 2) + 7) & ~7u);
    const uint32_t rows = 2 * ((((height + 1) / 2) + 7) & ~7u);
    const size_t block = static_cast<size_t>(pitch) * rows * 3 / 2;
    std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(block), std::vector<uint8_t>(block)};
    std::vector<uint8_t> alphas[2] = {std::vector<uint8_t>(pitch * rows), std::vector<uint8_t>(pitch * rows)};
    std::vector<uint8_t> map(pitch / 16 * (rows / 16));
    uint32_t sizes[BUNDLE_KINDS];
    vdec_bundle_sizes(pitch, sizes);
    std::vector<uint8_t> storage[BUNDLE_KINDS];
    BundleBuffers bundles;
    for (unsigned i = 0; i < BUNDLE_KINDS; i++) {
        storage[i].resize(sizes[i]);
        bundles.buffer[i] = storage[i].data();
    }
    for (int frame = 0; frame < 2; frame++) {
        int cur = in_place ? 0 : frame & 1;
        int prev = in_place ? 0 : cur ^ 1;
        std::memset(map.data(), 0, map.size());
        vdec_decode_frame(pitch, width, height, frames[cur].data(), frames[prev].data(),
                          alphas[cur].data(), alphas[prev].data(), map.data(), rows, packet.get(),
                          size, frame == 0, &bundles, stream_flags, file_flags);
    }
    return 0;
}

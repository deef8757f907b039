#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/flags.h"
#include "plane_writer.h"
#include "video/vdec.h"
#include "video_fixture.h"

namespace {

// A plane that uses every bundle and block type, with plenty of values, so
// that corrupting it reaches deep into the decoder.
std::vector<uint8_t> busy_plane(uint32_t w8, uint32_t h8, std::mt19937& rng)
{
    PlaneWriter pw(w8);
    auto some = [&](int n, int lo, int hi) {
        std::vector<int> v;
        for (int i = 0; i < n; i++)
            v.push_back(lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)));
        return v;
    };
    pw.refill({.types = some(w8 / 8, 0, 11), .sub_types = some(8, 0, 11), .colors = some(400, 0, 255),
               .patterns = some(40, 0, 255), .x_motion = some(20, -15, 15),
               .y_motion = some(20, -15, 15), .intra_dc = some(20, 0, 2047),
               .inter_dc = some(20, -1023, 1023), .runs = some(300, 0, 15)});
    for (uint32_t i = 0; i < w8 * h8 / 8; i++)
        pw.bw.put(rng(), 32);
    return pw.finish();
}

} // namespace

TEST(Safety, BrokenPacketsStayInsideTheirBuffers)
{
    const uint32_t seed = 20261212;
    std::mt19937 rng(seed);
    const uint32_t flag_choices[] = {0, OPEN_ALPHA, OPEN_OLD_VIDEO, OPEN_OLD_VIDEO | OPEN_ALPHA,
                                     OPEN_GRAY, OPEN_GRAY | OPEN_OLD_VIDEO};
    for (int trial = 0; trial < 240; trial++) {
        uint32_t w = 1 + rng() % 100, h = 1 + rng() % 60;
        Frame f(w, h);
        std::vector<uint8_t> packet;
        switch (trial % 3) {
        case 0: // uniform noise of any length, including a few bytes
            packet.resize(rng() % 2000);
            for (auto& b : packet)
                b = static_cast<uint8_t>(rng());
            break;
        case 1: // long runs of zero or one bits: huge counts, long runs
            packet.resize(rng() % 3000);
            for (auto& b : packet)
                b = rng() % 8 ? (trial & 4 ? 0xff : 0x00) : static_cast<uint8_t>(rng());
            break;
        default: { // a busy packet with flipped bits, perhaps cut short
            for (int plane = 0; plane < 4; plane++) {
                auto bytes = busy_plane(plane < 2 ? f.w8 : f.cw8, plane < 2 ? f.h8 : f.ch8, rng);
                if (plane < 2) {
                    uint32_t size = static_cast<uint32_t>(bytes.size() + 4);
                    if (rng() % 4 == 0)
                        size = rng(); // a size field that points anywhere
                    for (int i = 0; i < 4; i++)
                        packet.push_back(static_cast<uint8_t>(size >> (8 * i)));
                }
                packet.insert(packet.end(), bytes.begin(), bytes.end());
            }
            for (int flips = 1 + rng() % 8; flips > 0; flips--)
                packet[rng() % packet.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            if (rng() % 2)
                packet.resize(rng() % packet.size());
        }
        }
        uint32_t flags = flag_choices[rng() % 6];
        uint32_t file_flags = rng() % 2 ? static_cast<uint32_t>(FILE_ALPHA) : 0u;
        f.decode(packet, flags, file_flags);
        // Again with the result as the reference, and once in place.
        std::swap(f.current, f.previous);
        f.decode(packet, flags, file_flags);
        vdec_decode_frame(f.pitch, w, h, f.current.data(), f.current.data(), f.alpha.data(),
                          f.alpha.data(), f.map.data(), f.rows, packet.data(), packet.size(), 1,
                          &f.store.bundles, flags, file_flags);
        ASSERT_TRUE(f.intact()) << "seed " << seed << " trial " << trial << " size " << w << "x" << h
                                << " packet " << packet.size() << " bytes";
        for (size_t i = 0; i < f.map.size(); i++)
            ASSERT_LE(f.map[i], 1) << "trial " << trial;
    }
}

TEST(Safety, TinyAndMismatchedGeometry)
{
    // A caller whose pitch or height is smaller than the picture: the
    // decoder keeps to the planes it was given.
    std::mt19937 rng(9);
    std::vector<uint8_t> packet(4000);
    for (auto& b : packet)
        b = static_cast<uint8_t>(rng() % 4 ? 0xff : rng());
    Frame f(32, 32);
    vdec_decode_frame(f.pitch, 200, 300, f.current.data(), f.previous.data(), nullptr, nullptr,
                      f.map.data(), f.rows, packet.data(), packet.size(), 0, &f.store.bundles,
                      OPEN_OLD_VIDEO, 0);
    vdec_decode_frame(f.pitch, 1, 1, f.current.data(), f.previous.data(), nullptr, nullptr,
                      f.map.data(), f.rows, packet.data(), 0, 0, &f.store.bundles, 0, FILE_ALPHA);
    EXPECT_TRUE(f.intact());
}

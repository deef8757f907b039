// Video decoder speed: the inverse DCT alone, and whole 640x480 frames of
// uniform fills and of a mix of every block type.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/video/plane_writer.h"
#include "video/idct.h"
#include "video/plane.h"
#include "video/tables.h"
#include "video/vdec.h"

namespace {

// A conforming plane: every block row uses each value kind at least once
// (a refill count of 0 would end that kind for the plane), then random
// blocks of the kinds that need only bundle values or self-contained bits.
std::vector<uint8_t> mixed_plane(uint32_t w8, uint32_t h8, std::mt19937& rng)
{
    // Each 8-pixel block row collects its bundle values in a fresh Refill, and block-level bits in
    // `blocks`; both are written once the row's kinds are chosen.
    PlaneWriter pw(w8);
    for (uint32_t y = 0; y < h8; y += 8) {
        PlaneWriter::Refill f;
        std::vector<std::pair<uint32_t, unsigned>> blocks; // bits read by the blocks themselves
        auto colour = [&] { f.colors.push_back(static_cast<int>(rng() % 256)); };
        for (uint32_t x = 0; x < w8; x += 8) {
            // The first six blocks of a row take kinds 0 to 5 in order, so each value kind appears
            // in every row; later blocks pick 0 to 7, where 6 is a fill and 7 a skip. With w8 =
            // 640 that is 6 fixed and 74 random blocks.
            unsigned kind = x / 8 < 6 ? x / 8 : rng() % 8;
            switch (kind) {
            case 0: // pattern
                f.types.push_back(BLOCK_PATTERN);
                colour();
                colour();
                for (int i = 0; i < 8; i++)
                    f.patterns.push_back(static_cast<int>(rng() % 256));
                break;
            case 1: // motion
                f.types.push_back(BLOCK_MOTION);
                f.x_motion.push_back(-static_cast<int>(rng() % 4));
                // On the top block row the vertical motion is 0 to 3; on every later row it is 0
                // to -3. Horizontal motion is always 0 to -3.
                f.y_motion.push_back(y == 0 ? static_cast<int>(rng() % 4) : -static_cast<int>(rng() % 4));
                break;
            case 2: // intra with one plane of coefficients
                f.types.push_back(BLOCK_INTRA);
                f.intra_dc.push_back(static_cast<int>(rng() % 2048));
                blocks.push_back({0b1, 4});                // one coefficient plane
                blocks.push_back({0b110010001101001, 15}); // four unit coefficients
                blocks.push_back({rng() % 16, 4});
                break;
            case 3: // inter, DC only
                f.types.push_back(BLOCK_INTER);
                f.x_motion.push_back(0);
                f.y_motion.push_back(0);
                f.inter_dc.push_back(static_cast<int>(rng() % 200) - 100);
                blocks.push_back({0, 4});
                blocks.push_back({rng() % 16, 4});
                break;
            case 4: // run of four fills
                f.types.push_back(BLOCK_RUN);
                for (int i = 0; i < 4; i++) {
                    f.runs.push_back(15);
                    colour();
                }
                blocks.push_back({rng() % 16, 4});
                blocks.push_back({0xf, 4});
                break;
            case 5: // raw
                f.types.push_back(BLOCK_RAW);
                for (int i = 0; i < 64; i++)
                    colour();
                break;
            case 6:
                f.types.push_back(BLOCK_FILL);
                colour();
                break;
            default:
                f.types.push_back(BLOCK_SKIP);
                break;
            }
        }
        // Row 0 writes the whole refill in one call. Later rows write each kind's values
        // separately.
        if (y == 0)
            pw.refill(f);
        else {
            // Sub-types finished in row 0; every other kind is used up each row.
            pw.types(BUNDLE_BLOCK_TYPES, f.types);
            pw.colors(f.colors);
            pw.patterns(f.patterns);
            pw.motion(BUNDLE_X_MOTION, f.x_motion);
            pw.motion(BUNDLE_Y_MOTION, f.y_motion);
            pw.dc(BUNDLE_INTRA_DC, f.intra_dc);
            pw.dc(BUNDLE_INTER_DC, f.inter_dc);
            pw.runs(f.runs);
        }
        // Bits the blocks read themselves follow the row's bundle data, in the order the blocks
        // pushed them.
        for (auto [v, n] : blocks)
            pw.bw.put(v, n);
    }
    return pw.finish();
}

// One packet is built in the constructor and decoded again on every call; only the frame buffers
// change between calls.
struct FrameBench {
    static constexpr uint32_t W = 640, H = 480;
    // `bundles.buffer` points into `storage`, so `storage` must not be resized after construction.
    std::vector<uint8_t> packet, frames[2], map, storage[BUNDLE_KINDS];
    BundleBuffers bundles{};

    explicit FrameBench(bool mixed)
    {
        std::mt19937 rng(1);
        // Without `mixed`, every block is a fill whose colour comes from its row's y. The zero
        // counts in row 0 end the sub-type kind and the kinds from BUNDLE_PATTERNS onward.
        auto plane = [&](uint32_t w, uint32_t h) {
            if (mixed)
                return mixed_plane(w, h, rng);
            PlaneWriter pw(w);
            for (uint32_t y = 0; y < h; y += 8) {
                pw.fill(BUNDLE_BLOCK_TYPES, w / 8, BLOCK_FILL);
                if (y == 0)
                    pw.count(BUNDLE_SUB_TYPES, 0);
                pw.color_fill(w / 8, static_cast<int>(y));
                if (y == 0)
                    for (unsigned k = BUNDLE_PATTERNS; k < BUNDLE_KINDS; k++)
                        pw.count(k, 0);
            }
            return pw.finish();
        };
        auto luma = plane(W, H);
        // The 4-byte little-endian header holds the header plus luma size, which is the offset of
        // the first chroma plane. A 1000-byte luma gives 1004, stored as EC 03 00 00.
        uint32_t size = static_cast<uint32_t>(luma.size() + 4);
        for (int i = 0; i < 4; i++)
            packet.push_back(static_cast<uint8_t>(size >> (8 * i)));
        packet.insert(packet.end(), luma.begin(), luma.end());
        for (int c = 0; c < 2; c++) {
            auto chroma = plane(W / 2, H / 2);
            packet.insert(packet.end(), chroma.begin(), chroma.end());
        }
        // 640 * 480 * 3 / 2 = 460800 bytes: the luma plane plus two quarter-size chroma planes,
        // all mid-grey.
        for (auto& f : frames)
            f.assign(W * H * 3 / 2, 128);
        // 640 / 16 * 480 / 16 = 40 * 30 = 1200 entries.
        map.assign(W / 16 * H / 16, 0);
        uint32_t sizes[BUNDLE_KINDS];
        // Each bundle kind gets the capacity the decoder reports for this width, allocated once.
        vdec_bundle_sizes(W, sizes);
        for (unsigned i = 0; i < BUNDLE_KINDS; i++) {
            storage[i].resize(sizes[i]);
            bundles.buffer[i] = storage[i].data();
        }
    }
    void decode(int n)
    {
        // The two buffers swap roles on each call. n = 0 passes frames[0] and then frames[1]; n =
        // 1 passes them the other way round.
        vdec_decode_frame(W, W, H, frames[n & 1].data(), frames[~n & 1].data(), nullptr, nullptr,
                          map.data(), H, packet.data(), packet.size(), 0, &bundles, 0, 0);
    }
};

void frame_bench(benchmark::State& state, bool mixed)
{
    FrameBench b(mixed);
    int n = 0;
    for (auto _ : state) {
        b.decode(n++);
        // Keeps the decoded output observable, so the decode is not optimised away.
        benchmark::DoNotOptimize(b.frames[0].data());
    }
    // One item is one whole frame. The byte rate counts the packet size once per decode.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(b.packet.size()));
    state.counters["packet_bytes"] = static_cast<double>(b.packet.size());
}

void BM_FrameFill640x480(benchmark::State& state)
{
    frame_bench(state, false);
}
BENCHMARK(BM_FrameFill640x480);

void BM_FrameMixed640x480(benchmark::State& state)
{
    frame_bench(state, true);
}
BENCHMARK(BM_FrameMixed640x480);

void BM_IdctPut(benchmark::State& state)
{
    std::mt19937 rng(2);
    // 256 blocks of 64 coefficients. In each block the first range(0) values are random in
    // -100..99 and the rest are zero. Arg 1 gives DC only, and 64 gives a full block.
    std::vector<int16_t> blocks(64 * 256);
    for (size_t i = 0; i < blocks.size(); i++)
        blocks[i] = (i % 64) < static_cast<size_t>(state.range(0))
                        ? static_cast<int16_t>(static_cast<int>(rng() % 200) - 100)
                        : 0;
    // 8 rows at a stride of 16 bytes.
    uint8_t out[16 * 8];
    size_t k = 0;
    for (auto _ : state) {
        // `k++ & 255` cycles through the 256 blocks, so successive calls see different data.
        vdec_idct_put(&blocks[64 * (k++ & 255)], vdec_quant_intra(4), out, 16);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdctPut)->Arg(1)->Arg(8)->Arg(64);

} // namespace

BENCHMARK_MAIN();

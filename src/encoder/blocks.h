// Block choice of the plane coder: for every 8x8 block (and 16x16 area of
// even block rows) the coding with the least squared error plus lambda times
// bits. Internal to the encoder.
#pragma once
#include "encoder/bitlist.h"
#include "encoder/plane_coder.h"
#include "video/plane.h"

#include <cstdint>
#include <vector>

// One way of coding a block (or a scaled 16x16 area), with everything needed
// to write it and its reconstruction.
struct Cand {
    uint8_t type = BLOCK_SKIP;
    uint8_t sub = 0;
    bool remnant = false; // odd-row half of a scaled block: only a type value
    int8_t mx = 0, my = 0;
    int32_t dc = 0;
    uint8_t ncol = 0, npat = 0, nrun = 0;
    uint8_t col[64];
    uint8_t pat[8];
    uint8_t run[64];
    BitList direct;
    bool pending = false; // a transform coding whose direct items are not yet written
    uint8_t quant = 0;
    int16_t coef[64];
    uint64_t sse = 0;
    double bits = 0;
    uint8_t pix[256]; // 8x8 (stride 8) or, for scaled blocks, 16x16 (stride 16)
    double cost(double lambda) const { return static_cast<double>(sse) + lambda * bits; }
};

// A plane's blocks in bitstream order, row by row (scaled blocks once in
// their even row, a type-only remnant in the odd row).
typedef std::vector<std::vector<const Cand*>> BlockRows;

struct PlaneCoder {
    std::vector<Cand> blocks;   // chosen coding of each 8x8 position
    std::vector<Cand> scaled;   // chosen scaled coding per 16x16 area of even rows
    std::vector<uint8_t> use_scaled;
    std::vector<int8_t> mvx, mvy; // motion found per block, seeds the neighbours
    std::vector<int8_t> last_mvx, last_mvy; // the same of the last frame
    BlockRows rows;               // the chosen codings in bitstream order
};

// The block choice of a plane comes in three steps so that bands of block
// rows can be chosen on several threads: setup, then every band (rows row0
// to row1, row0 even; bands in any order and on any thread, each band's
// choices depending only on the band), then finish, which writes the
// reconstruction to job.recon and lists the chosen codings in *rows (valid
// until the next setup). The bands are fixed by the plane, never by the
// threads, so the bytes do not depend on the thread count.
void venc_choose_setup(PlaneCoder* pc, const PlaneJob& job);
void venc_choose_band(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tune, const CostModel& model,
                      uint32_t row0, uint32_t row1);
void venc_choose_finish(PlaneCoder* pc, const PlaneJob& job, BlockRows* rows);

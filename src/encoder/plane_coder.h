// Encoding of one plane (luma, chroma or alpha): a rate-distortion choice of
// every block's type, then the bundles, trees and direct items written in the
// order the plane decoder reads them.
#pragma once
#include "encoder/bitwriter.h"
#include "video/vdec.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Estimated bits of the bundle values while blocks are chosen (the real
// codes are picked after all blocks of the plane are known). Carried from
// one frame's plane to the next one's.
struct CostModel {
    float type[16];
    float sub[16];
    float colour_hi[16]; // by high nibble, context ignored
    float colour_lo[16];
    float pattern[16];
    float motion[16];
    float run[16];
    float dc_delta; // per DC value
};
void venc_cost_model_init(CostModel* m);

// Counters of what the stream contains, for tests and the summary.
struct VencStats {
    uint64_t blocks[10];
    uint64_t scaled[10];        // by sub-block type
    uint64_t tables[16];        // code tables chosen
    uint64_t tree_forms[3];     // identity, list, shuffle
    uint64_t shuffle_depths[4];
    uint64_t fill_refills;      // refills written in the one-value form
    uint64_t empty_refills;     // count-0 refills
    uint64_t type_runs[4];      // run codes 12..15
    uint64_t coef_planes[16];   // coefficient plane counts
    uint64_t residue_levels[8]; // residue top levels
    uint64_t dc_group_zero;     // DC groups with len 0
};
// Adds every counter of from to *to.
void venc_stats_add(VencStats* to, const VencStats& from);

struct VencKernels;

struct PlaneTuning {
    double lambda = 100;  // weight of one bit against squared error
    int quant = 4;        // central quantiser; neighbours are tried
    bool coverage = false;
    uint32_t seed = 0;    // varies the coverage choices between planes
    const VencKernels* kernels = nullptr; // null: venc_kernels_select()
};

struct PlaneJob {
    const uint8_t* target; // the picture, padded to w x h
    const uint8_t* prev;   // the reference plane (null on key frames)
    uint8_t* recon;        // receives the encoder's reconstruction
    uint32_t w, h;         // multiples of 8
    ptrdiff_t pitch;
    bool old_video;        // revisions f, g, h: colour mapping
};

struct PlaneCoder;
PlaneCoder* venc_plane_coder_new();
void venc_plane_coder_free(PlaneCoder* pc);

// Encodes one plane and appends its bitstream (whole 32-bit words) to out.
void venc_code_plane(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tuning, CostModel* model,
                     VencStats* stats, std::vector<uint8_t>* out);

// The same in steps for several threads: begin, then every band of the
// plane's block choice (venc_plane_bands() of them, in any order, on any
// threads, with the model unchanged), then write. The bands are fixed by
// the plane size alone.
uint32_t venc_plane_bands(const PlaneJob& job);
void venc_plane_begin(PlaneCoder* pc, const PlaneJob& job);
void venc_plane_choose_band(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tuning, const CostModel& model,
                            uint32_t band);
void venc_plane_write(PlaneCoder* pc, const PlaneJob& job, const PlaneTuning& tuning, CostModel* model,
                      VencStats* stats, std::vector<uint8_t>* out);
